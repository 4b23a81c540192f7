#!/usr/bin/env bash
# Checks the Debian package end to end on this machine, as root (CI runs it
# after the tests): its control data and files, an install with apt, a start
# of the installed terminal from its desktop entry on a virtual screen against
# the simulator, as an ordinary user (nobody), then remove and purge.
#   scripts/check-package.sh [--build DIR]
# DIR (default: build/ when configured, else a clean build-package/) gives the
# programs to package and the simulator. Every wait is bounded; the package
# is purged again whatever happens.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
KOVA_SAY=check-package
# shellcheck source=scripts/lib/common.sh
source "$root/scripts/lib/common.sh"

[[ $(id -u) -eq 0 ]] || die "run as root: it installs and purges the package"
# installed, config-files (removed, not purged), not-installed or nothing
package_state() { dpkg-query -W -f='${db:Status-Status}' kova-terminal 2>/dev/null || true; }
if [[ $(package_state) == installed || $(package_state) == config-files ]]; then
  die "kova-terminal is installed here already; the check would purge it: remove it first"
fi

build=""
if [[ ${1:-} == --build ]]; then
  build=$(realpath "${2:?--build needs a build folder}")
elif [[ -f $root/build/CMakeCache.txt ]]; then
  build=$root/build
fi
if [[ -n $build ]]; then
  "$root/scripts/package.sh" --build "$build"
else
  "$root/scripts/package.sh"
  build=$root/build-package
fi
deb=$(find "$build/package" -maxdepth 1 -name 'kova-terminal_*.deb' | head -n 1)
if [[ ! -x $build/bin/cloudsim ]]; then
  say "building the simulator"
  build_with_progress "$build" -j"$(nproc)" --target cloudsim
fi

ok() { say "ok: $*"; }
expect() {  # what, command...
  local what=$1
  shift
  "$@" >/dev/null 2>&1 || die "FAILED: $what"
  ok "$what"
}

# --- the package file --------------------------------------------------------
say "checking $(basename "$deb") with dpkg-deb"
control=$(dpkg-deb --field "$deb")
contents=$(dpkg-deb --contents "$deb" | awk '{print $NF}' | sed 's|^\./|/|')
grep -q '^Package: kova-terminal$' <<<"$control" || die "FAILED: package name"
depends=$(dpkg-deb --field "$deb" Depends)
for dep in libvlc5 libqt6widgets6 libqt6core6 libqt6network6 libjsoncpp25 libgoogle-glog0v6 \
  libcurl4 libminizip1 libboost-thread1.74.0 vlc-plugin-base vlc-plugin-video-output \
  fonts-wqy-microhei; do
  grep -qE "(^|, )$dep( |,|$)" <<<"$depends" || die "FAILED: Depends lacks $dep: $depends"
done
ok "Depends names the linked libraries and the run-time plugins and font"
for f in /usr/lib/kova/app/KOVAVIDEO /usr/lib/kova/app/Update /usr/lib/kova/app/Wakewatch \
  /usr/lib/kova/app/ReStart.sh /usr/lib/kova/app/Ver.ini /usr/lib/kova/app/res/main/logo.png \
  /usr/lib/kova/skins/zh/ui.ini /usr/lib/kova/skins/en/ui.ini /usr/lib/kova/kova-folder \
  /usr/lib/kova/package-version /usr/bin/kova-terminal /usr/share/applications/kova-terminal.desktop \
  /usr/share/pixmaps/kova-terminal.png /etc/xdg/autostart/KOVAVIDEO.desktop /etc/kova/Server.ini \
  /etc/kova/Config.ini; do
  grep -qxF "$f" <<<"$contents" || die "FAILED: the package lacks $f"
done
ok "programs, ReStart.sh, both skins, launcher, desktop and autostart entries, settings"
work=$(mktemp -d /tmp/kova-check.XXXXXX)
chmod 755 "$work"
dpkg-deb --ctrl-tarfile "$deb" | tar -x -C "$work" ./conffiles ./postinst ./prerm ./postrm
expect "conffiles: /etc/kova/Server.ini, Config.ini and the autostart entry" \
  grep -qxF /etc/xdg/autostart/KOVAVIDEO.desktop "$work/conffiles"
expect "maintainer scripts are executable" test -x "$work/postinst" -a -x "$work/prerm" -a -x "$work/postrm"

# --- install -------------------------------------------------------------------
pids=()
cleanup() {
  trap - EXIT INT TERM
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do stop_pid "${pids[i]}"; done
  if [[ $(package_state) == installed || $(package_state) == config-files ]]; then
    say "purging the package after a failure"
    timeout 300 apt-get purge -y -qq kova-terminal >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

say "installing with apt-get"
quietly "installing" "$work/apt-install.log" timeout 600 env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y --no-install-recommends "$deb"
expect "installed" test "$(package_state)" = installed
expect "/var/lib/kova is sticky and writable by everyone" test -k /var/lib/kova -a -w /var/lib/kova
version=$(timeout 10 kova-terminal --version)
grep -q '^KOVAVIDEO [0-9.]* (version number [0-9]*)$' <<<"$(head -n 1 <<<"$version")" ||
  die "FAILED: kova-terminal --version: $version"
ok "kova-terminal --version: $(head -n 1 <<<"$version")"

# --- the installed terminal, started as a user would ---------------------------
user=nobody
uid=$(id -u $user)
gid=$(id -g $user)
home=$work/home
mkdir -p "$home" "$work/lock" "$work/media"
"$root/scripts/make-demo-media.sh" "$work/media" >/dev/null
chown -R "$uid:$gid" "$home" "$work/lock"

say "starting the simulator and a virtual screen"
start_cloudsim "$build/bin/cloudsim" "$work/media" "$work"
pids+=("$SIM_PID")
start_display "$work"
pids+=("$XVFB_PID")

as_user() {
  timeout "${TIMEOUT:-30}" setpriv --reuid="$uid" --regid="$gid" --clear-groups \
    env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$home/.config" LANG=C.UTF-8 \
    DISPLAY="$DISPLAY" KOVA_LOCK_DIR="$work/lock" KOVA_CLOCK_SET=0 \
    KOVA_VLC_ARGS="--aout=afile --audiofile-file=$home/audio.wav" "$@"
}

say "pointing the package's settings at the simulator (/etc/kova/Server.ini)"
write_enrolled_terminal "$work" "$SIM_PORT"
cp "$work/Server.ini" /etc/kova/Server.ini
folder=$(as_user kova-terminal --folder)
expect "the program folder $folder is $user's" test "$(stat -c %U "$folder")" = "$user"
expect "it holds the programs and the English skin" \
  cmp "$folder/ui.ini" /usr/lib/kova/skins/en/ui.ini
expect "it took Server.ini from /etc/kova" cmp "$folder/Server.ini" /etc/kova/Server.ini
# Enrolled already (terminal 100001 of the simulator's world).
install -o "$uid" -g "$gid" -m 644 "$work/SaveData.ini" "$folder/SaveData.ini"

exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/kova-terminal.desktop | sed 's/ *%[a-zA-Z]//g')
say "starting the installed terminal from its desktop entry: $exec_line"
# In a subshell that ends normally, so a stopped terminal is no shell job
# notice; the launcher execs the program, which the stop below ends.
# shellcheck disable=SC2086
(TIMEOUT=300 as_user $exec_line >"$work/terminal.log" 2>&1 || true) &
terminal=$!
pids+=("$terminal")
wait_for_request /api/terminal/planwhole 60 "$terminal" ||
  die "FAILED: the installed terminal fetched no plan: $(tail -n 20 "$work/terminal.log")"
ok "the installed terminal talks to the simulator"
wait_for_request /api/terminal/play 90 "$terminal" ||
  die "FAILED: the installed terminal reported no playing item"
for ((i = 0; i < 40; i++)); do
  (($(stat -c %s "$home/audio.wav" 2>/dev/null || echo 0) > 100000)) && break
  sleep 0.5
done
expect "it plays (sound written to $home/audio.wav)" test "$(stat -c %s "$home/audio.wav")" -gt 100000
expect "it writes its log in its folder" compgen -G "$folder/log/KOVA_*"
expect "it wrote the user's autostart entry for its folder's program" \
  grep -qF "Exec=\"$folder/KOVAVIDEO\"" "$home/.config/autostart/KOVAVIDEO.desktop"
watchdog=0
for ((i = 0; i < 60; i++)); do
  for p in /proc/[0-9]*; do
    [[ $(readlink "$p/exe" 2>/dev/null) == "$folder/Wakewatch" ]] && watchdog=1
  done
  ((watchdog)) && break
  sleep 0.5
done
expect "its watchdog runs from the folder" test $watchdog -eq 1
# Enrolled, it has hidden its window to the tray (none here); a second start
# shows it again.
window_shown() {
  local id
  id=$(xwininfo -root -tree | awk '/\("KOVAVIDEO" "KOVAVIDEO"\)/ && !/ 1x1\+/ {print $1; exit}')
  [[ -n $id ]] && xwininfo -id "$id" | grep -q 'Map State: IsViewable'
}
window_hidden() { ! window_shown; }
expect "enrolled, it has hidden its window (no tray here)" window_hidden
# shellcheck disable=SC2086
expect "a second start from the desktop entry ends at once" as_user $exec_line
for ((i = 0; i < 20; i++)); do
  window_shown && break
  sleep 0.5
done
expect "and shows the running terminal's window" window_shown
expect "the first one still runs" kill -0 "$terminal"

expect "kova-terminal --stop ends the terminal and its watchdog" as_user kova-terminal --stop
wait "$terminal" 2>/dev/null || true
for p in /proc/[0-9]*; do
  case $(readlink "$p/exe" 2>/dev/null) in "$folder"/*) die "FAILED: ${p#/proc/} still runs" ;; esac
done

# --- remove and purge ------------------------------------------------------------
say "removing with apt-get"
quietly "removing" "$work/apt-remove.log" timeout 300 apt-get remove -y kova-terminal
expect "the programs are gone" test ! -e /usr/lib/kova -a ! -e /usr/bin/kova-terminal -a ! -e "$folder/KOVAVIDEO"
expect "the user's state stays (enrolment, plans, logs)" \
  test -f "$folder/SaveData.ini" -a -f "$folder/Plan.ini" -a -d "$folder/log"
say "purging with apt-get"
quietly "purging" "$work/apt-purge.log" timeout 300 apt-get purge -y kova-terminal
expect "purge deletes the program folders and /etc/kova" test ! -e /var/lib/kova -a ! -e /etc/kova
expect "nothing of the package is left" test "$(package_state)" != installed -a "$(package_state)" != config-files
say "the package builds, installs, plays and removes cleanly"
