(cd demo && ../build/eqmap) < examples/annual-anomaly.txt > /dev/null
build/eqmap-view --settings examples/annual-anomaly.txt demo/out_data
build/eqmap-view --settings examples/annual-anomaly.txt --netcdf demo/map.nc demo/out_data
build/eqmap-view --settings examples/annual-anomaly.txt --png 'demo/map-%d.png' demo/out_data
build/eqmap-view --settings examples/annual-anomaly.txt --csv demo/map.csv demo/out_data
build/eqmap-view --grid 360x180 --dlat 1 --netcdf demo/map-grid.nc demo/out_data
