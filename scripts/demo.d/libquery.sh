# libquery: compile and link flags of a library described by a .lq file.
[ -x "$bin/libquery" ] || exit 0
mkdir -p "$work/libquery"
cat > "$work/libquery/demo.lq" <<'LQ'
prefix=/opt/demo
includedir=${prefix}/include
libdir=${prefix}/lib
Name: demo
Description: a demonstration library
Version: 1.2.0
Cflags: -I${includedir} -DDEMO
Libs: -L${libdir} -ldemo
LQ
printf '\n$ LIBQUERY_PATH=%s libquery --cflags --libs demo\n' "$work/libquery"
LIBQUERY_PATH="$work/libquery" "$bin/libquery" --cflags --libs demo
