# A resource bundle compiled from a two-file resource XML, then listed and
# read back with rbundle.
[ -x "$bin/bundle-build" ] && [ -x "$bin/rbundle" ] || exit 0
mkdir -p "$work/bundle"
printf 'hello from a bundle\n' > "$work/bundle/hello.txt"
printf '<rbundles><rbundle prefix="/org/demo"><file>hello.txt</file><file alias="again.txt" compressed="true">hello.txt</file></rbundle></rbundles>\n' \
  > "$work/bundle/demo.rbundle.xml"
printf '\n$ bundle-build --sourcedir %s demo.rbundle.xml\n' "$work/bundle"
"$bin/bundle-build" --sourcedir "$work/bundle" "$work/bundle/demo.rbundle.xml"
printf '\n$ rbundle details demo.rbundle\n'
"$bin/rbundle" details "$work/bundle/demo.rbundle"
printf '\n$ rbundle extract demo.rbundle /org/demo/again.txt\n'
"$bin/rbundle" extract "$work/bundle/demo.rbundle" /org/demo/again.txt
# The bus client's completion words need no bus.
if [ -x "$bin/busline" ]; then
  printf '\n$ busline complete "busline " 8\n'
  "$bin/busline" complete "busline " 8
fi
