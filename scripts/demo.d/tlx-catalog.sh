# tlx-catalog: the framework's registry, a feature's page and an existence check.
[ -x "$bin/tlx-catalog" ] || exit 0
export TLX_REGISTRY="$work/registry.bin"
printf '\n$ tlx-catalog\n'
"$bin/tlx-catalog"
printf '\n$ tlx-catalog --exists pipeline; echo $?\n'
"$bin/tlx-catalog" --exists pipeline; echo $?
printf '\n$ tlx-catalog --exists no-such-element; echo $?\n'
"$bin/tlx-catalog" --exists no-such-element; echo $?
