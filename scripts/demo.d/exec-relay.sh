# The spawn relay starting a child the way a parent's spawn code asks for it:
# report on descriptor 3, sync on descriptor 4, path search, wait mode. The
# report is two words: 0 (started) and the child's exit status.
[ -x "$bin/exec-relay-console" ] || exit 0
printf '\n$ exec-relay-console 3 4 - - - - y y w - echo "hello from a relayed child" 3>report 4</dev/null\n'
"$bin/exec-relay-console" 3 4 - - - - y y w - echo "hello from a relayed child" 3>"$work/report" 4</dev/null
printf 'report words:'
od -An -tx8 "$work/report"
