#!/usr/bin/env bash
# cmake --install into a DESTDIR: the programs run from there, and what the desktop reads (entry,
# icons, metainfo, manual pages) is where the desktop looks for it and is valid.
set -euo pipefail
build=$1
stage=$2
rm -rf "$stage"
DESTDIR="$stage" cmake --install "$build" --prefix /usr > /dev/null
root=$stage/usr
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for program in korvel korvel-convert; do
  [ -x "$root/bin/$program" ] || fail "bin/$program is not installed"
done
# The installed programs answer without a display (no QT_QPA_PLATFORM from the test here).
env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY "$root/bin/korvel" --version |
  grep -qx 'korvel [0-9.]*' || fail "installed korvel --version"
"$root/bin/korvel-convert" --help | grep -q '^usage: korvel-convert' ||
  fail "installed korvel-convert --help"

# The installed programs keep korvel.INI in the user's config folder, not beside themselves,
# even when they may write there (as root, as CI runs this). HOME and XDG_CONFIG_HOME point into
# a temporary folder; no session bus, so that no running player takes the start over.
config_home=$(mktemp -d)
trap 'rm -rf "$config_home"' EXIT
installed_env=(env -u XDG_CONFIG_HOME -u DISPLAY -u WAYLAND_DISPLAY HOME="$config_home/home"
  QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS="unix:path=$config_home/no-bus")
# Whether process $1 is the installed player and has its SIGTERM handler (bit 15 of SigCgt).
player_ready() {
  local mask
  [ "$(readlink "/proc/$1/exe")" = "$(realpath "$root/bin/korvel")" ] || return 1
  mask=$(awk '/^SigCgt:/ {print $2}' "/proc/$1/status" 2> /dev/null) || return 1
  [ -n "$mask" ] && (((16#$mask >> 14) & 1))
}
mkdir -p "$config_home/home"
# The player saves its settings when a signal ends it.
"${installed_env[@]}" "$root/bin/korvel" > "$config_home/korvel.log" 2>&1 &
player=$!
for _ in $(seq 200); do
  player_ready "$player" && break
  sleep 0.1
done
if player_ready "$player"; then
  kill -TERM "$player"
  wait "$player" || fail "the installed player ended with status $?"
  grep -q '^\[EQ9\]' "$config_home/home/.config/korvel/korvel.INI" 2> /dev/null ||
    fail "the installed player saved no settings in ~/.config/korvel/korvel.INI"
else
  kill -KILL "$player" 2> /dev/null || true
  fail "the installed player did not start: $(cat "$config_home/korvel.log")"
fi
# The converter stores an imported preset in $XDG_CONFIG_HOME/korvel.
printf 'Preamp: -3 dB\nFilter 1: ON PK Fc 1000 Hz Gain 2 dB Q 1\n' > "$config_home/eq.txt"
"${installed_env[@]}" XDG_CONFIG_HOME="$config_home/xdg" "$root/bin/korvel-convert" \
  --import "$config_home/eq.txt" --preset 2 2> "$config_home/convert.log" ||
  fail "installed korvel-convert --import: $(cat "$config_home/convert.log")"
grep -q '^\[preset2\]' "$config_home/xdg/korvel/korvel.INI" 2> /dev/null ||
  fail "the installed korvel-convert stored no preset in \$XDG_CONFIG_HOME/korvel/korvel.INI"
[ ! -e "$root/bin/korvel.INI" ] || fail "korvel.INI beside the installed programs"

entry=$root/share/applications/org.korvel.Korvel.desktop
if [ -f "$entry" ]; then
  desktop-file-validate "$entry" || fail "desktop-file-validate $entry"
  grep -qx 'Exec=korvel %F' "$entry" || fail "Exec= is not 'korvel %F'"
  grep -qx 'Icon=org.korvel.Korvel' "$entry" || fail "Icon= is not the installed icon"
  for type in audio/x-wav audio/mpeg audio/x-ms-wma audio/x-mpegurl audio/x-scpls; do
    grep '^MimeType=' "$entry" | tr '=;' '\n\n' | grep -qx "$type" || fail "MimeType= lacks $type"
  done
else
  fail "no desktop entry in share/applications"
fi

metainfo=$root/share/metainfo/org.korvel.Korvel.metainfo.xml
if [ -f "$metainfo" ]; then
  appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate $metainfo"
  grep -q '<launchable type="desktop-id">org.korvel.Korvel.desktop</launchable>' "$metainfo" ||
    fail "the metainfo does not launch the installed desktop entry"
else
  fail "no metainfo in share/metainfo"
fi

icons=$root/share/icons/hicolor
grep -q '<svg' "$icons/scalable/apps/org.korvel.Korvel.svg" 2> /dev/null ||
  fail "no scalable icon"
for size in 16 22 24 32 48 64 128 256; do
  png=$icons/${size}x${size}/apps/org.korvel.Korvel.png
  if [ ! -f "$png" ]; then
    fail "no ${size}x${size} icon"
    continue
  fi
  # The PNG signature, then IHDR's width and height as big-endian 32-bit numbers.
  [ "$(od -An -tx1 -N8 "$png" | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$png is not a PNG"
  read -r w h < <(od -An -tu1 -j16 -N8 "$png" |
    awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [ "$w" = "$size" ] && [ "$h" = "$size" ] || fail "$png is ${w}x${h}"
done

for page in korvel korvel-convert; do
  man=$root/share/man/man1/$page.1.gz
  if gzip -t "$man" 2> /dev/null; then
    gzip -dc "$man" | grep -q "^\.TH ${page^^} 1" || fail "$man has no title line"
  else
    fail "no manual page $page.1.gz"
  fi
done

[ "$failures" -eq 0 ] || exit 1
echo "install tree complete"
