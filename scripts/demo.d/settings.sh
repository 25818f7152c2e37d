# Settings: a schema compiled by prefs-db-build, then read and changed with
# kvconf through GIO's keyfile backend in a private configuration directory.
[ -x "$bin/prefs-db-build" ] && [ -x "$bin/kvconf" ] || exit 0
mkdir -p "$work/schemas" "$work/config"
cat > "$work/schemas/org.example.demo.gschema.xml" <<'XML'
<schemalist>
  <schema id="org.example.demo" path="/org/example/demo/">
    <key name="volume" type="i"><default>5</default><range min="0" max="10"/></key>
    <key name="greeting" type="s"><default>'hello'</default></key>
  </schema>
</schemalist>
XML
export GSETTINGS_BACKEND=keyfile XDG_CONFIG_HOME="$work/config" GSETTINGS_SCHEMA_DIR="$work/schemas"
printf '\n$ prefs-db-build schemas\n'
"$bin/prefs-db-build" "$work/schemas"
printf '\n$ kvconf list-recursively org.example.demo\n'
"$bin/kvconf" list-recursively org.example.demo
printf '\n$ kvconf range org.example.demo volume\n'
"$bin/kvconf" range org.example.demo volume
printf '\n$ kvconf set org.example.demo volume 8; kvconf get org.example.demo volume\n'
"$bin/kvconf" set org.example.demo volume 8
"$bin/kvconf" get org.example.demo volume
printf '\n$ kvconf set org.example.demo volume 11\n'
"$bin/kvconf" set org.example.demo volume 11 || true
