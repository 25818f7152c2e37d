# tlx-run: a file copied through the framework, and a test source played to
# its end with the tags it carries printed.
[ -x "$bin/tlx-run" ] || exit 0
export TLX_REGISTRY="$work/registry.bin"
head -c 100000 /dev/urandom > "$work/original.bin"
printf '\n$ tlx-run filesrc location=original.bin ! filesink location=copy.bin\n'
"$bin/tlx-run" filesrc location="$work/original.bin" ! filesink location="$work/copy.bin"
printf '\n$ cmp original.bin copy.bin && echo identical\n'
cmp "$work/original.bin" "$work/copy.bin" && echo identical
printf '\n$ tlx-run -t testsrc num-buffers=10 "tags=taglist, title=Demonstration, artist={Telixa, Developers}" ! nullsink\n'
"$bin/tlx-run" -t testsrc num-buffers=10 "tags=taglist, title=Demonstration, artist={Telixa, Developers}" ! nullsink
