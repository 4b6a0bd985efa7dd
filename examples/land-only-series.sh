(cd demo && ../build/eqmap) <<'EOF'
-5 17 1950 2010 0 0 1500 360 180 0 1
EOF
