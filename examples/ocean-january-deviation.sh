(cd demo && ../build/eqmap) <<'EOF'
3 1 1951 1980 80 0   -1 180 90 0 2    January standard deviation, ocean only
EOF
