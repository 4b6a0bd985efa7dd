(cd demo && EQMAP_THREADS=4 ../build/eqmap) < examples/annual-anomaly.txt
