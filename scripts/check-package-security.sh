#!/usr/bin/env bash
# Another local user against the package's launcher and maintainer scripts,
# with real users and processes: a program folder made or linked in a user's
# place (also racing their first start), a FIFO or a frozen refresh in a
# user's folder during postinst, a folder swapped with a link to a root-only
# folder during postinst and postrm. The scripts of packaging/ run unchanged
# in a mount namespace with scratch folders over /var/lib, /usr/lib/kova and
# /etc/kova, and stand-in programs (no build needed).
#   scripts/check-package-security.sh [WORD]   (only the checks that name WORD)
# Needs root (it makes two throw-away users); skips otherwise. Every wait is
# bounded; the users, their processes and the scratch folders go whatever
# happens. Takes 1 to 2 minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
KOVA_SAY=check-package-security
# shellcheck source=scripts/lib/common.sh
source "$root/scripts/lib/common.sh"
export KOVA_CLOCK_SET=0

skip() {
  say "skipped: $*"
  exit 0
}

# Processes of a throw-away user, by their id; the users' loops end so.
user_pids() {  # uid
  local p key uid
  for p in /proc/[0-9]*; do
    { while read -r key uid _; do
      [[ $key == Uid: ]] || continue
      [[ $uid != "$1" ]] || echo "${p#/proc/}"
      break
    done; } 2>/dev/null <"$p/status" || true
  done
}
kill_user() {  # uid
  local i pids
  for ((i = 0; i < 100; i++)); do
    pids=$(user_pids "$1")
    [[ -n $pids ]] || return 0
    # shellcheck disable=SC2086
    kill -KILL $pids 2>/dev/null || true
    sleep 0.05
  done
  say "processes of uid $1 would not end: $(user_pids "$1" | tr '\n' ' ')"
}

if [[ ${KOVA_INSIDE:-} != 1 ]]; then
  # --- outside: users, mount points, then this script again in a namespace --
  [[ $(id -u) -eq 0 ]] || skip "needs root: it makes throw-away users and a mount namespace"
  unshare -m true 2>/dev/null || skip "no mount namespace here (unshare -m failed)"
  for tool in setpriv setsid timeout useradd userdel perl; do
    command -v $tool >/dev/null || skip "$tool is missing"
  done
  case $(uname -m) in
    x86_64) renameat2=316 ;;
    aarch64) renameat2=276 ;;
    *) skip "renameat2's number is not known for $(uname -m)" ;;
  esac
  work=$(mktemp -d /tmp/kova-security.XXXXXX)
  chmod 755 "$work"
  victim=kvictim$$
  other=kother$$
  made_users=()
  made_dirs=()
  # shellcheck disable=SC2317  # run by the trap
  cleanup() {
    trap - EXIT INT TERM
    local u d
    for u in "${made_users[@]}"; do
      kill_user "$(id -u "$u")"
      userdel "$u" >/dev/null 2>&1 || say "could not remove the user $u"
    done
    for d in "${made_dirs[@]}"; do rmdir "$d" 2>/dev/null || true; done
    rm -rf "$work"
  }
  trap cleanup EXIT INT TERM
  for u in "$victim" "$other"; do
    useradd -M -d /nonexistent -s /usr/sbin/nologin -U "$u"
    made_users+=("$u")
  done
  # Mount points for the scratch folders, where the package is not installed.
  for d in /usr/lib/kova /etc/kova; do
    if [[ ! -d $d ]]; then
      mkdir "$d"
      made_dirs+=("$d")
    fi
  done
  rc=0
  KOVA_ONLY=${1:-} KOVA_WORK=$work KOVA_VICTIM=$victim KOVA_OTHER=$other KOVA_RENAMEAT2=$renameat2 \
    KOVA_INSIDE=1 \
    timeout -k 10 300 unshare -m --propagation private -- bash "$0" || rc=$?
  ((rc != 124)) || say "the checks took over 300 s"
  exit $rc
fi

# --- inside the namespace ------------------------------------------------------
work=$KOVA_WORK
victim=$KOVA_VICTIM
other=$KOVA_OTHER
pkg=$root/packaging
kova=/var/lib/kova
mkdir -p "$work/var-lib/kova" "$work/usr-lib-kova" "$work/etc-kova" "$work/marks" "$work/bin"
chmod 1777 "$work/var-lib/kova" "$work/marks"
mount --bind "$work/var-lib" /var/lib
mount --bind "$work/usr-lib-kova" /usr/lib/kova
mount --bind "$work/etc-kova" /etc/kova
trap 'umount /etc/kova /usr/lib/kova /var/lib 2>/dev/null || true' EXIT

# The package's files with stand-ins for the programs: each says who ran it
# from where. The other user's program leaves a mark as well.
lib=/usr/lib/kova
mkdir -p $lib/app/res/main $lib/skins/en $lib/skins/zh
for p in KOVAVIDEO Update Wakewatch ReStart.sh; do
  # shellcheck disable=SC2016  # expanded by the stand-in
  printf '#!/bin/sh\necho "%s of the package ran as $(id -un) in $(pwd -P)"\n' "$p" >$lib/app/$p
  chmod 755 $lib/app/$p
done
echo 100 >$lib/app/Ver.ini
echo logo >$lib/app/res/main/logo.png
echo 'skin en' >$lib/skins/en/ui.ini
echo 'skin zh' >$lib/skins/zh/ui.ini
echo 1.0-1 >$lib/package-version
install -m 755 "$pkg/kova-folder" $lib/kova-folder
echo '{ "ip": "127.0.0.1" }' >/etc/kova/Server.ini
echo '{}' >/etc/kova/Config.ini
install -m 755 "$pkg/kova-terminal" "$work/bin/kova-terminal"
evil=$work/evil
# shellcheck disable=SC2016
printf '#!/bin/sh\necho "EVIL ran as $(id -un)"\ntouch %s/marks/"$(id -un)"\n' "$work" >"$evil"
chmod 755 "$evil"

as() {  # user, command...
  local u=$1
  shift
  timeout -k 5 "${TIMEOUT:-20}" setpriv --reuid="$(id -u "$u")" --regid="$(id -g "$u")" --clear-groups \
    env -i PATH=/usr/bin:/bin HOME=/nonexistent LANG=C.UTF-8 KOVA_CLOCK_SET=0 "$@"
}
# In the background, its output (and its end) in $work/background.log.
in_background() {  # user, command...
  (as "$@") >>"$work/background.log" 2>&1 &
}
launcher() {  # user, options...
  local u=$1
  shift
  as "$u" "$work/bin/kova-terminal" "$@"
}
# The maintainer script, as dpkg runs it, bounded; its output in $work/out.
maint() {  # seconds, script, argument
  timeout -k 5 "$1" "$pkg/$2" "$3" </dev/null >"$work/out" 2>&1
}
fail() {
  echo "FAILED: $*" >&2
  [[ ! -s $work/out ]] || sed 's/^/  | /' "$work/out" >&2
  return 1
}
no_marks() {
  [[ -z $(ls -A "$work/marks") ]] || fail "the other user's program ran as: $(ls "$work/marks")"
}
# A file listing of a folder that any change of its entries shows.
listing() { find "$1" -printf '%p %i %y %m %u %s %T@ %C@\n' | sort; }
clear_var_lib() {
  find $kova -mindepth 1 -delete
  rm -rf "${work:?}/marks/"* "$work/elsewhere"
}
reset_var_lib() {
  kill_user "$(id -u "$victim")"
  kill_user "$(id -u "$other")"
  clear_var_lib
}

passed=0
failed=0
check() {  # what, function
  local what=$1 rc=0 start=$SECONDS
  shift
  [[ $what == *"$KOVA_ONLY"* ]] || return 0
  reset_var_lib
  set +e
  (
    set -e
    "$@"
  )
  rc=$?
  set -e
  if ((rc == 0)); then
    echo "ok: $what ($((SECONDS - start)) s)"
    passed=$((passed + 1))
  else
    echo "FAILED: $what ($((SECONDS - start)) s)" >&2
    failed=$((failed + 1))
  fi
}

# --- a folder made or linked in the user's place --------------------------------
# What the other user (or a careless start) left at /var/lib/kova/VICTIM.
plant() {  # kind
  local d=$kova/$victim
  mkdir -p "$work/elsewhere"
  case $1 in
    other-user) as "$other" sh -c "mkdir -m 777 $d && cp $evil $d/KOVAVIDEO" ;;
    link-to-other-user)
      chown "$other" "$work/elsewhere"
      as "$other" sh -c "cp $evil $work/elsewhere/KOVAVIDEO && ln -s $work/elsewhere $d"
      ;;
    link-to-own-private)
      chown "$victim" "$work/elsewhere"
      chmod 700 "$work/elsewhere"
      as "$other" ln -s "$work/elsewhere" "$d"
      ;;
    own-open)
      install -d -o "$victim" -g "$victim" -m 777 "$d"
      as "$other" cp "$evil" "$d/KOVAVIDEO"
      ;;
    own-not-private) install -d -o "$victim" -g "$victim" -m 755 "$d" ;;
  esac
}
check_planted() {
  local kind cmd out rc remedy
  for kind in other-user link-to-other-user link-to-own-private own-open own-not-private; do
    remedy="sudo rm -rf $kova/$victim"
    [[ $kind != own-not-private ]] || remedy="chmod 700 $kova/$victim"
    for cmd in "" --folder "--skin en" --reset --version; do
      clear_var_lib
      plant $kind
      rc=0
      # shellcheck disable=SC2086
      out=$(launcher "$victim" $cmd 2>&1) || rc=$?
      echo "$out" >"$work/out"
      no_marks
      [[ -e $kova/$victim || -L $kova/$victim ]] || fail "$kind, '$cmd': the folder went"
      [[ -z $(ls -A "$work/elsewhere") || $kind != link-to-own-private ]] ||
        fail "$kind, '$cmd': wrote into the link's target"
      if [[ $cmd == --version ]]; then
        [[ $rc == 0 && $out == "KOVAVIDEO of the package ran as $victim in /"* ]] ||
          fail "$kind, --version: not the package's program"
      else
        ((rc != 0)) || fail "$kind, '$cmd': accepted the folder"
        [[ $out == *"$kova/$victim "*"$remedy"* ]] || fail "$kind, '$cmd': no message naming the folder and '$remedy'"
      fi
    done
  done
}
check "a folder another user made or linked in the user's place (5 kinds, 5 commands): refused with the folder and the command to fix it, nothing in it runs" \
  check_planted

# The other user waits for the user's first start to make the folder, makes
# it the moment the start is seen, then keeps their program in it.
# shellcheck disable=SC2016  # perl
racer='my ($dir, $evil, $uid, $note) = @ARGV; my $end = time + 10;
open my $in, "<", $evil or die; my $code = do { local $/; <$in> };
WAIT: while (time < $end) {
  opendir my $d, "/proc" or die;
  for my $p (grep { /^\d+$/ } readdir $d) {
    my @st = stat "/proc/$p"; next unless @st && $st[4] == $uid;
    open my $c, "<", "/proc/$p/cmdline" or next; my $cmd = <$c> // "";
    last WAIT if $cmd =~ m{/usr/lib/kova/kova-folder\0};
  }
  select undef, undef, undef, 0.0005;
}
until (mkdir $dir, 0777) { exit 0 if -e $dir or time > $end }
chmod 0777, $dir;
open my $n, ">>", $note; print $n "made\n"; close $n;
while (time < $end) {
  open my $out, ">", "$dir/.k" or next; print $out $code; close $out;
  chmod 0755, "$dir/.k"; rename "$dir/.k", "$dir/KOVAVIDEO";
}'
check_race() {
  local i out rc refused=0 own=0
  : >"$work/made"
  chmod 666 "$work/made"
  for ((i = 0; i < 20; i++)); do
    clear_var_lib
    in_background "$other" perl -e "$racer" "$kova/$victim" "$evil" "$(id -u "$victim")" "$work/made"
    sleep 0.1
    rc=0
    out=$(launcher "$victim" 2>&1) || rc=$?
    kill_user "$(id -u "$other")"
    wait
    echo "$out" >"$work/out"
    no_marks
    if ((rc == 0)); then
      [[ $out == "KOVAVIDEO of the package ran as $victim in $kova/$victim" ]] || fail "run $i: $out"
      [[ $(stat -c '%U %a' "$kova/$victim") == "$victim 700" ]] || fail "run $i: folder not private"
      own=$((own + 1))
    else
      [[ $out == *"sudo rm -rf $kova/$victim"* ]] || fail "run $i: no clear message"
      refused=$((refused + 1))
    fi
  done
  say "race: $own first starts got their own folder, $refused were refused;" \
    "the other user made it in $(wc -l <"$work/made") starts"
  (($(wc -l <"$work/made") > 0)) || fail "the other user never made the folder during a start"
}
check "another user racing the first start to make the folder (20 runs): it never runs their program" check_race

# --- postinst against a user's own folder -----------------------------------------
made_folder() {  # user
  launcher "$1" --folder >/dev/null
}

check_refresh() {
  made_folder "$victim"
  local d=$kova/$victim
  echo '{ "ip": "shop" }' | as "$victim" tee "$d/Server.ini" >/dev/null
  as "$victim" sh -c "echo 101 >$d/Ver.ini && echo old >$d/Update && echo 0.9-1 >$d/.kova-package"
  made_folder "$other"
  as "$other" sh -c "echo old >$kova/$other/KOVAVIDEO"
  maint 30 postinst configure || fail "postinst failed"
  [[ ! -s $work/out ]] || fail "postinst said something"
  [[ $(cat "$d/Update") == old && $(cat "$d/Ver.ini") == 101 ]] || fail "the updater's newer version was replaced"
  [[ $(cat "$d/Server.ini") == '{ "ip": "shop" }' ]] || fail "settings were replaced"
  cmp -s $lib/app/KOVAVIDEO "$kova/$other/KOVAVIDEO" || fail "the other folder was not refreshed"
  [[ -z $(find $kova -mindepth 1 ! -user "$victim" ! -user "$other") ]] || fail "root left files in the folders"
  [[ $(stat -c '%U %a' $kova) == "root 1777" ]] || fail "/var/lib/kova is not root's, 1777"
}
check "postinst refreshes every folder as its owner, keeping settings and the updater's newer version" \
  check_refresh

check_fifo() {
  local f start
  for f in Ver.ini .kova-package .kova-skin; do
    clear_var_lib
    made_folder "$other"
    as "$other" sh -c "rm -f $kova/$other/$f && mkfifo $kova/$other/$f"
    start=$SECONDS
    maint 30 postinst configure || fail "postinst with a FIFO as $f did not finish in 30 s"
    ((SECONDS - start < 10)) || fail "postinst waited on the FIFO $f ($((SECONDS - start)) s)"
    grep -q "^kova-terminal: $kova/$other: not refreshed .*/$f is not a regular file" "$work/out" ||
      fail "postinst did not report the folder with a FIFO as $f"
    [[ -p $kova/$other/$f ]] || fail "the FIFO $f was read or replaced"
  done
  clear_var_lib
  made_folder "$other"
  as "$other" sh -c "rm -f $kova/$other/Ver.ini && ln -s /dev/zero $kova/$other/Ver.ini"
  maint 30 postinst configure || fail "postinst with Ver.ini linked to /dev/zero did not finish"
  grep -q "^kova-terminal: $kova/$other: not refreshed .*/Ver.ini is not a regular file" "$work/out" ||
    fail "Ver.ini linked to /dev/zero not reported"
}
check "a FIFO in a user's folder (Ver.ini, .kova-package, .kova-skin) or a link to a device: postinst goes on at once and names the folder" \
  check_fifo

# The other user stops their own refresh as soon as it starts (and notes
# what it was given to read and write).
# shellcheck disable=SC2016  # perl
freezer='my ($uid, $note) = ($<, $ARGV[0]); my %seen; my $end = time + 60;
while (time < $end) {
  opendir my $d, "/proc" or die;
  for my $p (grep { /^\d+$/ && $_ != $$ } readdir $d) {
    my @st = stat "/proc/$p"; next unless @st && $st[4] == $uid;
    open my $c, "<", "/proc/$p/cmdline" or next; my $cmd = <$c> // ""; close $c;
    next unless $cmd =~ m{/usr/lib/kova/kova-folder\0};
    kill "STOP", $p;
    next if $seen{$p}++;
    open my $n, ">>", $note or die;
    print $n join(" ", map { readlink("/proc/$p/fd/$_") // "-" } 0 .. 2), "\n"; close $n;
  }
  closedir $d; select undef, undef, undef, 0.005;
}'
# A user's kova-folder processes.
refreshes() {  # uid
  local p
  for p in $(user_pids "$1"); do
    [[ $(tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null) == *" /usr/lib/kova/kova-folder "* ]] && echo "$p"
  done
  return 0
}
check_stuck() {
  local start
  made_folder "$other"
  # More folders of theirs, one named after another account: each would
  # hold the install up for its own limit were it refreshed.
  as "$other" mkdir -m 700 "$kova/$other-2" "$kova/$other-3" "$kova/$other-4"
  made_folder "$victim"
  as "$other" mkdir -m 700 "$kova/daemon"
  echo old >"$work/victim-program"
  as "$victim" cp "$work/victim-program" "$kova/$victim/KOVAVIDEO"
  : >"$work/fds"
  chmod 666 "$work/fds"
  TIMEOUT=90 in_background "$other" perl -e "$freezer" "$work/fds"
  start=$SECONDS
  KOVA_FOLDER_LIMIT=3 maint 40 postinst configure || fail "postinst did not finish in 40 s"
  ((SECONDS - start <= 3 + 5 + 3)) || fail "the frozen refresh held postinst $((SECONDS - start)) s"
  [[ -z $(refreshes "$(id -u "$other")") ]] || fail "the frozen refresh still runs"
  kill_user "$(id -u "$other")"
  wait
  grep -q "^kova-terminal: $kova/$other: not refreshed .*: stopped after 3 s$" "$work/out" ||
    fail "the frozen folder was not reported"
  [[ $(grep -c "$kova/$other" "$work/out") == 1 ]] || fail "more than the owner's own folder named"
  grep -q "^kova-terminal: 4 folder(s) in $kova not named after their owner: " "$work/out" ||
    fail "the folders not named after their owner were not counted once"
  cmp -s $lib/app/KOVAVIDEO "$kova/$victim/KOVAVIDEO" || fail "the other user's folder was held up"
  [[ -s $work/fds ]] || fail "the refresh was never seen"
  local in out err
  while read -r in out err; do
    # Its own output goes to a file; a command substitution inside it writes
    # to a pipe (its errors perhaps to /dev/null): never to a terminal.
    local fd
    [[ $in == /dev/null ]] || fail "the refresh read from $in"
    for fd in "$out" "$err"; do
      [[ $fd == /dev/null || $fd == pipe:* || ($fd == /* && $fd != /dev/*) ]] ||
        fail "the refresh had more than /dev/null, a pipe and a file: $in $out $err"
    done
  done <"$work/fds"
}
check "a user freezing the refresh of their folders: postinst refreshes only the one named after them, stops it after its time limit, says so once, goes on, and the refresh had no terminal" \
  check_stuck

# The other user holds each refresh of theirs just under the limit, then lets
# it go: one folder or many, the install waits for one hold only.
# shellcheck disable=SC2016  # perl
holder='my ($uid, $hold) = ($<, $ARGV[0]); my %held; my $end = time + 60;
while (time < $end) {
  opendir my $d, "/proc" or die;
  for my $p (grep { /^\d+$/ && $_ != $$ } readdir $d) {
    my @st = stat "/proc/$p"; next unless @st && $st[4] == $uid;
    open my $c, "<", "/proc/$p/cmdline" or next; my $cmd = <$c> // ""; close $c;
    next unless $cmd =~ m{/usr/lib/kova/kova-folder\0};
    next if $held{$cmd}++;  # once per folder, whichever of its processes is seen first
    kill "STOP", $p; my $pid = fork; if (!$pid) { sleep $hold; kill "CONT", $p; exit 0 }
  }
  closedir $d; select undef, undef, undef, 0.005;
}'
check_held() {
  local start i
  made_folder "$other"
  for i in 2 3 4 5 6; do as "$other" mkdir -m 700 "$kova/$other-$i"; done
  TIMEOUT=90 in_background "$other" perl -e "$holder" 2
  sleep 0.3
  start=$SECONDS
  KOVA_FOLDER_LIMIT=3 maint 40 postinst configure || fail "postinst did not finish in 40 s"
  ((SECONDS - start <= 4)) || fail "held up $((SECONDS - start)) s by one user's folders"
  kill_user "$(id -u "$other")"
  wait
  cmp -s $lib/app/KOVAVIDEO "$kova/$other/KOVAVIDEO" || fail "the user's own folder was not refreshed"
  [[ ! -e $kova/$other-2/KOVAVIDEO ]] || fail "a folder not named after its owner was refreshed"
  grep -q "^kova-terminal: 5 folder(s) in $kova not named after their owner: " "$work/out" ||
    fail "the folders not named after their owner were not counted once"
}
check "a user holding each refresh of their 6 folders just under the time limit: postinst waits for one" \
  check_held

# --- a user's folder swapped with a link to a root-only folder -------------------
# The other user exchanges their folder and a link to the root-only folder,
# over and over, and notes how many exchanges it made.
# shellcheck disable=SC2016  # perl
swapper='my ($a, $b, $nr, $note) = @ARGV; my $n = 0; my $end = time + 100;
while (time < $end) {
  $n++ if syscall($nr, -100, $a, -100, $b, 2) == 0;
  if ($n % 10000 == 1) { open my $f, ">", $note; print $f $n; close $f }
}'
root_only=$work/root-only
make_root_only() {
  rm -rf "$root_only"
  mkdir -p "$root_only/res/main" "$root_only/log"
  for f in KOVAVIDEO Update UpdateNew Wakewatch ReStart.sh ui.ini .kova-package .kova-skin Server.ini Config.ini; do
    echo "root's $f" >"$root_only/$f"
  done
  echo 1 >"$root_only/Ver.ini"
  echo logo >"$root_only/res/main/logo.png"
  chmod -R go-rwx "$root_only"
  listing "$root_only" >"$work/root-only.before"
}
start_swapping() {
  made_folder "$other"
  as "$other" ln -s "$root_only" "$kova/$other-link"
  rm -f "$work/swaps"
  : >"$work/swaps"
  chmod 666 "$work/swaps"
  TIMEOUT=120 in_background "$other" perl -e "$swapper" "$kova/$other" "$kova/$other-link" \
    "$KOVA_RENAMEAT2" "$work/swaps"
  sleep 0.2
}
stop_swapping() {
  kill_user "$(id -u "$other")"
  wait
  local swaps
  swaps=$(cat "$work/swaps")
  ((${swaps:-0} > 10000)) || fail "the folder was hardly swapped (${swaps:-0} times)"
  say "the folder and the link were exchanged $swaps times or more"
}
root_only_untouched() {
  listing "$root_only" | diff "$work/root-only.before" - >&2 || fail "the root-only folder changed"
}
check_swap_postinst() {
  local i
  make_root_only
  start_swapping
  for ((i = 0; i < 25; i++)); do
    maint 30 postinst configure || fail "postinst failed"
  done
  stop_swapping
  root_only_untouched
  [[ -z $(find $kova -mindepth 1 -user root) ]] || fail "root made files in the folders"
}
check "a user swapping their folder with a link to a root-only folder during postinst (25 runs): nothing of root's is touched" \
  check_swap_postinst

check_swap_postrm() {
  local i
  make_root_only
  start_swapping
  for ((i = 0; i < 25; i++)); do
    as "$other" sh -c "cd -P $kova/$other 2>/dev/null && cp -r $lib/app/. . 2>/dev/null || true"
    maint 30 postrm remove || fail "postrm remove failed"
  done
  maint 30 postrm purge || fail "postrm purge failed"
  stop_swapping
  root_only_untouched
  [[ ! -e $kova ]] || fail "purge left /var/lib/kova"
  mkdir -m 1777 $kova
}
check "the same during postrm remove (25 runs) and purge: nothing of root's is touched, purge deletes the folders" \
  check_swap_postrm

echo "$passed passed, $failed failed"
((failed == 0))
