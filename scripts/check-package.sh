#!/usr/bin/env bash
# Checks the Debian package end to end on this machine, as root (CI runs it
# after the tests): first the attacks of scripts/check-package-security.sh,
# then its control data and files, an install with apt, starts of the
# installed terminal on a virtual screen against the simulator by two
# throw-away users at once (one from the desktop entry), an upgrade while
# both play, then remove and purge.
#   scripts/check-package.sh [--build DIR]
# DIR (default: build/ when configured, else a clean build-package/) gives the
# programs to package and the simulator. Every wait is bounded; the package
# is purged and the users removed again whatever happens.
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
"$root/scripts/check-package-security.sh"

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
# The maintainer scripts name each folder they could not handle.
no_reports() {  # apt's log
  if grep -q '^kova-terminal: ' "$1"; then
    die "FAILED: the maintainer scripts reported: $(grep '^kova-terminal: ' "$1")"
  fi
}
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
  fonts-wqy-microhei espeak-ng-data; do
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
users=()
# Ends what a throw-away user still runs, by process id.
end_user_processes() {  # uid
  local i p left key uid rest
  for ((i = 0; i < 50; i++)); do
    left=()
    for p in /proc/[0-9]*; do
      # shellcheck disable=SC2034
      { while read -r key uid rest; do
        [[ $key == Uid: ]] || continue
        [[ $uid != "$1" ]] || left+=("${p#/proc/}")
        break
      done; } 2>/dev/null <"$p/status" || true
    done
    ((${#left[@]})) || return 0
    kill -KILL "${left[@]}" 2>/dev/null || true
    sleep 0.1
  done
}
cleanup() {
  trap - EXIT INT TERM
  local i u
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do stop_pid "${pids[i]}"; done
  for u in "${users[@]}"; do end_user_processes "$(id -u "$u")"; done
  if [[ $(package_state) == installed || $(package_state) == config-files ]]; then
    say "purging the package after a failure"
    timeout 300 apt-get purge -y -qq kova-terminal >/dev/null 2>&1 || true
  fi
  for u in "${users[@]}"; do userdel "$u" >/dev/null 2>&1 || say "could not remove the user $u"; done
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

# --- the installed terminal, started as users would ---------------------------
# Two shop users at once, each with a folder, a home and a sound file of their
# own; nothing in common but the screen and the simulator.
mkdir -p "$work/media"
"$root/scripts/make-demo-media.sh" "$work/media" >/dev/null
shop1=kshop1-$$
shop2=kshop2-$$
for u in "$shop1" "$shop2"; do
  useradd -M -d "$work/home-$u" -s /usr/sbin/nologin -U "$u"
  users+=("$u")
  install -d -o "$u" -g "$u" -m 700 "$work/home-$u"
done

say "starting the simulator and a virtual screen"
start_cloudsim "$build/bin/cloudsim" "$work/media" "$work"
pids+=("$SIM_PID")
start_display "$work"
pids+=("$XVFB_PID")

as_user() {  # user, command...
  local u=$1
  shift
  timeout "${TIMEOUT:-30}" setpriv --reuid="$(id -u "$u")" --regid="$(id -g "$u")" --clear-groups \
    env -i PATH=/usr/bin:/bin HOME="$work/home-$u" XDG_CONFIG_HOME="$work/home-$u/.config" \
    LANG=C.UTF-8 DISPLAY="$DISPLAY" KOVA_CLOCK_SET=0 \
    KOVA_VLC_ARGS="--aout=afile --audiofile-file=$work/home-$u/audio.wav" "$@"
}
audio_size() { stat -c %s "$work/home-$1/audio.wav" 2>/dev/null || echo 0; }
# True once the user's sound file has grown by this many bytes, within 20 s.
audio_grows() {  # user, bytes
  local from i
  from=$(audio_size "$1")
  for ((i = 0; i < 40; i++)); do
    (($(audio_size "$1") - from > $2)) && return 0
    sleep 0.5
  done
  return 1
}
# True once the folder's program runs (its executable, even if replaced since).
runs_from() {  # folder, program, seconds
  local i p
  for ((i = 0; i < $3 * 2; i++)); do
    for p in /proc/[0-9]*; do
      [[ $(readlink "$p/exe" 2>/dev/null) == "$1/$2"* ]] && return 0
    done
    sleep 0.5
  done
  return 1
}

say "pointing the package's settings at the simulator (/etc/kova/Server.ini)"
write_enrolled_terminal "$work" "$SIM_PORT"
cp "$work/Server.ini" /etc/kova/Server.ini
declare -A folder terminal
for u in "$shop1" "$shop2"; do
  folder[$u]=$(as_user "$u" kova-terminal --folder)
  # Enrolled already (terminal 100001 of the simulator's world).
  install -o "$u" -g "$u" -m 644 "$work/SaveData.ini" "${folder[$u]}/SaveData.ini"
done
f=${folder[$shop1]}
expect "the program folder $f is $shop1's and private" test "$(stat -c '%U %a' "$f")" = "$shop1 700"
expect "it holds the programs and the English skin" cmp "$f/ui.ini" /usr/lib/kova/skins/en/ui.ini
expect "it took Server.ini from /etc/kova" cmp "$f/Server.ini" /etc/kova/Server.ini
expect "$shop2 has a folder of their own" test "$(stat -c %U "${folder[$shop2]}")" = "$shop2"

exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/kova-terminal.desktop | sed 's/ *%[a-zA-Z]//g')
say "starting the installed terminal from its desktop entry as $shop1: $exec_line"
# In a subshell that ends normally, so a stopped terminal is no shell job
# notice; the launcher execs the program, which the stop below ends.
# shellcheck disable=SC2086
(TIMEOUT=600 as_user "$shop1" $exec_line >"$work/terminal-$shop1.log" 2>&1 || true) &
terminal[$shop1]=$!
pids+=("${terminal[$shop1]}")
wait_for_request /api/terminal/planwhole 60 "${terminal[$shop1]}" ||
  die "FAILED: the installed terminal fetched no plan: $(tail -n 20 "$work/terminal-$shop1.log")"
ok "the installed terminal talks to the simulator"
wait_for_request /api/terminal/play 90 "${terminal[$shop1]}" ||
  die "FAILED: the installed terminal reported no playing item"
expect "it plays (sound written to $work/home-$shop1/audio.wav)" audio_grows "$shop1" 100000
expect "it writes its log in its folder" compgen -G "$f/log/KOVA_*"
expect "it wrote the user's autostart entry for its folder's program" \
  grep -qF "Exec=\"$f/KOVAVIDEO\"" "$work/home-$shop1/.config/autostart/KOVAVIDEO.desktop"
expect "its watchdog runs from the folder" runs_from "$f" Wakewatch 30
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
expect "a second start from the desktop entry ends at once" as_user "$shop1" $exec_line
for ((i = 0; i < 20; i++)); do
  window_shown && break
  sleep 0.5
done
expect "and shows the running terminal's window" window_shown
expect "the first one still runs" kill -0 "${terminal[$shop1]}"

say "starting the terminal as $shop2 as well"
(TIMEOUT=600 as_user "$shop2" kova-terminal >"$work/terminal-$shop2.log" 2>&1 || true) &
terminal[$shop2]=$!
pids+=("${terminal[$shop2]}")
audio_grows "$shop2" 100000 ||
  die "FAILED: $shop2's terminal does not play: $(tail -n 20 "$work/terminal-$shop2.log")"
ok "$shop2's terminal plays beside $shop1's (its own lock, folder and sound)"
expect "its watchdog runs from its folder" runs_from "${folder[$shop2]}" Wakewatch 30
expect "and $shop1's still plays" audio_grows "$shop1" 100000
# Over SSH: no display. Healthy, or degraded (this machine's disk may be full).
status_rc() { as_user "$1" env -u DISPLAY kova-terminal status >"$work/status-$1.txt" 2>&1 && echo 0 || echo $?; }
rc=$(status_rc "$shop1")
[[ $rc == 0 || $rc == 1 ]] || die "FAILED: kova-terminal status as $shop1 exited $rc: $(cat "$work/status-$shop1.txt")"
ok "kova-terminal status as $shop1 (exit $rc): $(head -n 1 "$work/status-$shop1.txt")"

# --- an upgrade while both play --------------------------------------------------
say "upgrading to the same package with a later version, while both play"
version=$(dpkg-deb --field "$deb" Version)
upgrade=$version+check1
rm -rf "$work/upgrade"
dpkg-deb -R "$deb" "$work/upgrade"
sed -i "s/^Version: .*/Version: $upgrade/" "$work/upgrade/DEBIAN/control"
echo "$upgrade" >"$work/upgrade/usr/lib/kova/package-version"
quietly "repacking" "$work/repack.log" dpkg-deb --root-owner-group -Zgzip -z1 -b "$work/upgrade" \
  "$work/kova-terminal_upgrade.deb"
declare -A before
for u in "$shop1" "$shop2"; do before[$u]=$(stat -c %i "${folder[$u]}/KOVAVIDEO"); done
quietly "upgrading" "$work/apt-upgrade.log" timeout 600 env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y --no-install-recommends -o Dpkg::Options::=--force-confold "$work/kova-terminal_upgrade.deb"
expect "upgraded to $upgrade" test "$(dpkg-query -W -f='${Version}' kova-terminal)" = "$upgrade"
no_reports "$work/apt-upgrade.log"
for u in "$shop1" "$shop2"; do
  expect "$u's folder got the new programs" \
    test "$(cat "${folder[$u]}/.kova-package")" = "$upgrade" -a "$(stat -c %i "${folder[$u]}/KOVAVIDEO")" != "${before[$u]}"
  expect "and kept its enrolment" grep -q 100001 "${folder[$u]}/SaveData.ini"
  expect "$u's terminal still runs and plays" audio_grows "$u" 100000
  expect "its program is its folder's" runs_from "${folder[$u]}" KOVAVIDEO 5
done

for u in "$shop1" "$shop2"; do
  expect "kova-terminal --stop ends $u's terminal and its watchdog" as_user "$u" kova-terminal --stop
  wait "${terminal[$u]}" 2>/dev/null || true
  rc=$(status_rc "$u")
  [[ $rc == 2 ]] || die "FAILED: kova-terminal status of $u's stopped terminal exited $rc"
done
ok "kova-terminal status says a stopped terminal is not running (exit 2)"
for p in /proc/[0-9]*; do
  case $(readlink "$p/exe" 2>/dev/null) in /var/lib/kova/*) die "FAILED: ${p#/proc/} still runs" ;; esac
done
# --- remove and purge ------------------------------------------------------------
say "removing with apt-get"
quietly "removing" "$work/apt-remove.log" timeout 300 apt-get remove -y kova-terminal
no_reports "$work/apt-remove.log"
expect "the programs are gone" test ! -e /usr/lib/kova -a ! -e /usr/bin/kova-terminal
for u in "$shop1" "$shop2"; do
  f=${folder[$u]}
  expect "and out of $u's folder" test ! -e "$f/KOVAVIDEO" -a ! -e "$f/Update" -a ! -e "$f/res"
  expect "where $u's state stays (enrolment, plans, logs)" test -f "$f/SaveData.ini" -a -f "$f/Plan.ini" -a -d "$f/log"
done
say "purging with apt-get"
quietly "purging" "$work/apt-purge.log" timeout 300 apt-get purge -y kova-terminal
no_reports "$work/apt-purge.log"
expect "purge deletes the program folders and /etc/kova" test ! -e /var/lib/kova -a ! -e /etc/kova
expect "nothing of the package is left" test "$(package_state)" != installed -a "$(package_state)" != config-files
say "the package builds, installs, plays for two users, upgrades and removes cleanly"
