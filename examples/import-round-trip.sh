printf '0 1 1990 1999 1951 1980 1500 144 72 0 2.5\n' > demo/land-series.txt
printf '0 1 1990 1999 1951 1980 -1 144 72 0 2.5\n' > demo/ocean-series.txt
(cd demo && ../build/eqmap < land-series.txt > /dev/null &&
  ../build/eqmap-view --settings land-series.txt --netcdf land.nc out_data)
(cd demo && ../build/eqmap < ocean-series.txt > /dev/null &&
  ../build/eqmap-view --settings ocean-series.txt --netcdf ocean.nc out_data)
mkdir -p demo/mine
build/eqmap-import --var anomaly demo/land.nc demo/mine/TS_DATA
build/eqmap-import --var anomaly demo/ocean.nc demo/mine/SST_DATA
(cd demo/mine && ../../build/eqmap) <<'END'
2 17 1990 1999 0 0 0 144 72 0 2.5
END
