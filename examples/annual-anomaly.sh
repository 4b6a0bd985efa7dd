(cd demo && ../build/eqmap) <<'EOF'
1 17 1990 2010 1951 1980 250.4 360 180 0 1
EOF
