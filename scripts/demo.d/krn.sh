# A SIMD kernel compiled to C by krnc and checked by gcc without the
# library, then the self-test's machine report.
[ -x "$bin/krnc" ] && [ -x "$bin/krn-selftest" ] || exit 0
mkdir -p "$work/krn"
printf '.function add_clamped\n.dest 1 d\n.source 1 a\n.source 1 b\naddusb d, a, b\n' > "$work/krn/demo.krn"
printf '\n$ krnc --header demo.krn -o demo.h && krnc demo.krn -o demo.c\n'
"$bin/krnc" --header "$work/krn/demo.krn" -o "$work/krn/demo.h"
"$bin/krnc" "$work/krn/demo.krn" -o "$work/krn/demo.c"
grep -A 3 '^/\* add_clamped \*/' "$work/krn/demo.c"
if command -v gcc >/dev/null; then
  printf '\n$ gcc -std=c99 -Wall -Werror -DDISABLE_KRN -c demo.c\n'
  gcc -std=c99 -Wall -Werror -DDISABLE_KRN -c "$work/krn/demo.c" -o "$work/krn/demo.o" && echo "compiled"
fi
printf '\n$ krn-selftest\n'
"$bin/krn-selftest"
