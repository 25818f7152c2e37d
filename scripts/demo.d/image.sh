# The image loader cache, written for the system's loader modules into a
# private file, and the first entry of it.
[ -x "$bin/imgcodec-index" ] || exit 0
printf '\n$ GDK_PIXBUF_MODULE_FILE=%s imgcodec-index --update-cache\n' "$work/loaders.cache"
GDK_PIXBUF_MODULE_FILE="$work/loaders.cache" GDK_PIXBUF_MODULEDIR=$(ls -d /usr/lib/*/gdk-pixbuf-2.0/2.10.0/loaders 2>/dev/null | head -n 1) \
  "$bin/imgcodec-index" --update-cache
sed -n '1,12p' "$work/loaders.cache"
