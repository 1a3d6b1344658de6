#!/usr/bin/env bash
# Firebird servers for the tests, all on 127.0.0.1:
#   old   Firebird 3.0 from Debian 12 (stands for the 2.5 source server)
#   new   Firebird 4.0 with the UDF libraries (the target server)
#   noudf Firebird 4.0 that cannot load UDF libraries (for the failure paths)
#
#   tools/test-servers.sh install            install both versions (quick when done)
#   tools/test-servers.sh start              start the three servers, write servers.env
#   tools/test-servers.sh stop               stop them (by PID)
#   tools/test-servers.sh status             say what runs (exit code 1 unless all three run)
#   tools/test-servers.sh env                print servers.env
#   tools/test-servers.sh link-gbak DIR      DIR/2.5/gbak and DIR/4.0/gbak, as in an installation
#
# Settings (environment): MARLO_TEST_SERVERS_DIR (state folder, default /var/tmp/marlo-test-servers),
# MARLO_FB_OLD_PORT, MARLO_FB_NEW_PORT, MARLO_FB_NEW_NOUDF_PORT (defaults 3053, 3054, 3055).
#
# Firebird 3.0 is installed as Debian packages. Firebird 4.0 is not installable on Debian 12, so its
# Debian 13 packages (with their own C library) are unpacked into a private tree and run with that
# tree's dynamic loader; the system's package sources are never touched.
set -euo pipefail

STATE=${MARLO_TEST_SERVERS_DIR:-/var/tmp/marlo-test-servers}
OLD_PORT=${MARLO_FB_OLD_PORT:-3053}
NEW_PORT=${MARLO_FB_NEW_PORT:-3054}
NOUDF_PORT=${MARLO_FB_NEW_NOUDF_PORT:-3055}
PASSWORD=masterkey

# Bump when the layout below changes, so that `install` redoes its work.
INSTALL_VERSION=2

TREE=$STATE/fb40/tree
TREE_LIB=$TREE/usr/lib/x86_64-linux-gnu
TREE_ROOT=$TREE_LIB/firebird/4.0
TREE_BIN=$TREE/usr/lib/firebird/4.0/bin
LOADER=$TREE_LIB/ld-linux-x86-64.so.2
FB30_ROOT=/usr/lib/x86_64-linux-gnu/firebird/3.0
FB30_ETC=/etc/firebird/3.0
FB30_SERVER=/usr/sbin/firebird

FB40_PACKAGES=(
  firebird4.0-server firebird4.0-server-core firebird4.0-utils firebird4.0-common libfbclient2
  libc6 libgcc-s1 libstdc++6 libicu76 libtommath1 libtomcrypt1 libgmp10 libedit2 libbsd0 libmd0
  libtinfo6 libre2-11 libabsl20240722 zlib1g
)

log() { echo "test-servers: $*" >&2; }
die() { echo "test-servers: error: $*" >&2; exit 1; }

# Runs a command up to three times: package mirrors sometimes drop a connection.
retry() {
  local n
  for n in 1 2 3; do
    "$@" && return 0
    ((n < 3)) || break
    log "failed (try $n of 3), trying again: $*"
    sleep $((n * 5))
  done
  return 1
}

# One lock for everything that changes the state folder, so two callers at once take turns.
LOCKED=0
take_lock() {
  ((LOCKED)) && return 0
  mkdir -p "$STATE"
  exec 9>"$STATE/.lock"
  flock 9
  LOCKED=1
}

installed_ok() {
  [[ -f $STATE/installed.stamp && $(cat "$STATE/installed.stamp") == "$INSTALL_VERSION" ]] &&
    [[ -x $FB30_SERVER && -x /usr/bin/gbak && -x /usr/bin/isql-fb && -x $LOADER ]] &&
    [[ -f $STATE/servers/old/root/security3.fdb && -f $STATE/servers/new/root/security4.fdb ]] &&
    [[ -f $STATE/servers/noudf/root/security4.fdb ]]
}

# ---------------------------------------------------------------------------------------------------
# install

policy_backup=/usr/sbin/policy-rc.d.marlo-backup
restore_policy() {
  rm -f /usr/sbin/policy-rc.d
  if [[ -e $policy_backup ]]; then mv -f "$policy_backup" /usr/sbin/policy-rc.d; fi
}

install_fb30() {
  if dpkg-query -W -f='${Status}\n' firebird3.0-server firebird3.0-utils 2>/dev/null |
    grep -c 'install ok installed' | grep -qx 2; then
    return 0
  fi
  log "installing Firebird 3.0 from the Debian 12 packages"
  echo 'firebird3.0-server shared/firebird/sysdba_password/first_install password masterkey' |
    debconf-set-selections
  # The package would start a service on port 3050: forbid that for the time of the install,
  # putting back whatever policy the machine had.
  if [[ -e $policy_backup ]]; then restore_policy; fi
  if [[ -e /usr/sbin/policy-rc.d ]]; then mv /usr/sbin/policy-rc.d "$policy_backup"; fi
  printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d
  chmod 755 /usr/sbin/policy-rc.d
  trap restore_policy EXIT
  local status=0
  local out=$STATE/apt-fb30.log
  retry apt-get update -qq || true
  DEBIAN_FRONTEND=noninteractive retry apt-get install -y -qq --no-install-recommends \
    -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold \
    firebird3.0-server firebird3.0-utils >"$out" 2>&1 || status=$?
  restore_policy
  trap - EXIT
  ((status == 0)) || die "apt-get could not install firebird3.0-server firebird3.0-utils: $(tail -n 30 "$out")"
}

# Sets "key = value" in a Firebird configuration file, replacing an earlier setting of that key.
set_conf() {
  local file=$1 key=$2 value=$3
  if grep -Eq "^[[:space:]]*$key[[:space:]]*=" "$file"; then
    sed -i -E "s|^[[:space:]]*$key[[:space:]]*=.*|$key = $value|" "$file"
  else
    printf '%s = %s\n' "$key" "$value" >>"$file"
  fi
}

# The Debian mirror the machine already uses (the only one that may be reachable).
debian_mirror() {
  local uri
  uri=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
    sed -nE 's|^URIs:[[:space:]]*([a-z]+://[^[:space:]]*/debian)/?([[:space:]].*)?$|\1|p' | head -n1)
  if [[ -z $uri ]]; then
    uri=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
      sed -nE 's|^deb[[:space:]]+(\[[^]]*\][[:space:]]+)?([a-z]+://[^[:space:]]*/debian)/?[[:space:]].*|\2|p' |
      head -n1)
  fi
  echo "${uri:-http://deb.debian.org/debian}"
}

download_fb40() {
  local debs=$STATE/fb40/debs apt=$STATE/fb40/apt
  if [[ -f $debs/complete ]]; then return 0; fi
  log "downloading Firebird 4.0 from Debian 13 ($(debian_mirror))"
  rm -rf "$apt" "$debs"
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$debs"
  echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $(debian_mirror) trixie main" \
    >"$apt/sources.list"
  local opts=(
    -o Dir::Etc::sourcelist="$apt/sources.list" -o Dir::Etc::sourceparts=/nonexistent
    -o Dir::State::lists="$apt/lists" -o Dir::Cache="$apt/cache" -o Dir::State::status=/dev/null
    -o APT::Architecture=amd64 -o Debug::NoLocking=1 -o APT::Sandbox::User=root
  )
  retry apt-get -qq "${opts[@]}" update || die "cannot read the Debian 13 package index"
  (cd "$debs" && retry apt-get -qq "${opts[@]}" download "${FB40_PACKAGES[@]}") ||
    die "cannot download the Firebird 4.0 packages"
  rm -rf "$apt"
  touch "$debs/complete"
}

unpack_fb40() {
  local new=$STATE/fb40/tree.new deb link target
  rm -rf "$new"
  mkdir -p "$new"
  for deb in "$STATE"/fb40/debs/*.deb; do dpkg-deb -x "$deb" "$new"; done
  # The packages link into /etc and /var/lib of a real installation; take the files from the tree.
  while IFS= read -r -d '' link; do
    target=$(readlink "$link")
    case $target in
    /etc/firebird/4.0/* | /var/lib/firebird/4.0/*) ;;
    *) continue ;;
    esac
    rm -f "$link"
    if [[ -f $new$target ]]; then cp "$new$target" "$link"; fi
  done < <(find "$new" -type l -lname '/*' -print0)
  # UDF libraries of 3.0: the 4.0 packages bring none, and restored databases call them.
  mkdir -p "$new/usr/lib/x86_64-linux-gnu/firebird/4.0/UDF"
  cp "$FB30_ROOT/UDF/ib_udf.so" "$FB30_ROOT/UDF/fbudf.so" "$new/usr/lib/x86_64-linux-gnu/firebird/4.0/UDF/"
  cp -L /usr/lib/x86_64-linux-gnu/libib_util.so "$new/usr/lib/x86_64-linux-gnu/libib_util.so"
  [[ -x $new/usr/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2 && -x $new/usr/lib/firebird/4.0/bin/firebird ]] ||
    die "the unpacked Firebird 4.0 tree is incomplete"
  rm -rf "$TREE"
  mv "$new" "$TREE"
}

# Writes a security database with the embedded engine: $1 names an array holding the isql command,
# $2 is the database, $3 a scratch folder.
make_security_db() {
  local -n isql_cmd=$1
  local db=$2 tmp=$3 out
  rm -f "$db"
  printf "create database '%s';\ncreate user SYSDBA password '%s' using plugin Srp;\ncommit;\n" \
    "$db" "$PASSWORD" >"$tmp/security.sql"
  out=$("${isql_cmd[@]}" -q -user SYSDBA -i "$tmp/security.sql" 2>&1) ||
    die "cannot create the security database $db: $out"
  rm -f "$tmp/security.sql"
}

# Points the security database of root folder $1 (databases.conf, firebird.conf) at its own file
# and lets the remote clients reach it (user management over localhost/PORT:security.db).
set_security_db() {
  local root=$1 file=$2
  set_conf "$root/firebird.conf" SecurityDatabase "$root/$file"
  sed -i -E '/^security\.db[[:space:]]*=/,/^\}/d' "$root/databases.conf"
  printf 'security.db = %s\n{\n\tRemoteAccess = true\n\tDefaultDbCachePages = 256\n}\n' "$root/$file" \
    >>"$root/databases.conf"
}

# The 3.0 server runs from a root folder of its own (configuration, security database, log), so the
# system's /etc/firebird/3.0 stays as the package left it and the SYSDBA password is ours whatever
# the package was told at its first install.
make_fb30_root() {
  local dir=$STATE/servers/old f
  rm -rf "$dir/root"
  mkdir -p "$dir/lock" "$dir/tmp"
  cp -a "$FB30_ROOT" "$dir/root"
  rm -f "$dir/root/include"
  for f in firebird.conf databases.conf plugins.conf fbtrace.conf; do
    rm -f "$dir/root/$f"
    cp "$FB30_ETC/$f" "$dir/root/$f"
  done
  rm -f "$dir/root/intl/fbintl.conf"
  cp "$FB30_ETC/fbintl.conf" "$dir/root/intl/fbintl.conf"
  set_conf "$dir/root/firebird.conf" RemoteBindAddress 127.0.0.1
  set_conf "$dir/root/firebird.conf" UdfAccess "Restrict UDF"
  set_conf "$dir/root/firebird.conf" RemoteServicePort "$OLD_PORT"
  set_security_db "$dir/root" security3.fdb
  local isql=(env FIREBIRD="$dir/root" FIREBIRD_LOCK="$dir/lock" FIREBIRD_TMP="$dir/tmp" /usr/bin/isql-fb)
  make_security_db isql "$dir/root/security3.fdb" "$dir/tmp"
}

# Environment of every 4.0 program for server $1 (new or noudf), as the array FB40_ENV.
fb40_env() {
  local dir=$STATE/servers/$1
  FB40_ENV=("FIREBIRD=$dir/root" "FIREBIRD_MSG=$dir/root" "FIREBIRD_LOCK=$dir/lock" "FIREBIRD_TMP=$dir/tmp")
}

# Each 4.0 server gets its own root folder (configuration, security database, log, UDF folder);
# the files that do not change are hard links into the unpacked tree.
make_fb40_root() {
  local name=$1 udf=$2 dir=$STATE/servers/$1
  rm -rf "$dir/root"
  mkdir -p "$dir/lock" "$dir/tmp"
  cp -al "$TREE_ROOT" "$dir/root"
  rm -rf "$dir/root/bin" "$dir/root/lib" "$dir/root/fb_guard"
  local f
  for f in firebird.conf databases.conf plugins.conf fbtrace.conf intl/fbintl.conf; do
    rm -f "$dir/root/$f"
    cp "$TREE_ROOT/$f" "$dir/root/$f"
  done
  # Made by the package's install script in a real installation; the port is set at each start.
  rm -f "$dir/root/service-port.conf"
  echo "RemoteServicePort = $(port_of "$name")" >"$dir/root/service-port.conf"
  local conf=$dir/root/firebird.conf
  set_conf "$conf" RemoteBindAddress 127.0.0.1
  if [[ $udf == yes ]]; then
    set_conf "$conf" UdfAccess "Restrict UDF"
  else
    set_conf "$conf" UdfAccess None
    rm -rf "$dir/root/UDF"
  fi
  set_security_db "$dir/root" security4.fdb
  fb40_env "$name"
  local isql=(env "${FB40_ENV[@]}" "$LOADER" --library-path "$TREE_LIB" "$TREE_BIN/isql-fb")
  make_security_db isql "$dir/root/security4.fdb" "$dir/tmp"
}

# Small scripts that run a 4.0 program of the tree, for server $1.
write_fb40_wrappers() {
  local name=$1 dir=$STATE/servers/$1 tool
  mkdir -p "$dir/bin"
  fb40_env "$name"
  for tool in gbak isql-fb gfix gsec fbsvcmgr fbstat; do
    {
      echo '#!/bin/bash'
      echo "# Firebird 4.0 $tool, run with its own C library from the unpacked tree."
      printf 'exec env'
      printf ' %q' "${FB40_ENV[@]}" "$LOADER" --library-path "$TREE_LIB" "$TREE_BIN/$tool"
      printf ' "$@"\n'
    } >"$dir/bin/$tool"
    chmod 755 "$dir/bin/$tool"
  done
  ln -sf isql-fb "$dir/bin/isql"
}

do_install() {
  take_lock
  if installed_ok; then return 0; fi
  [[ $(id -u) == 0 ]] || die "install needs root (it installs Debian packages)"
  local started=$SECONDS
  rm -f "$STATE/installed.stamp"
  # The trees are replaced below: servers of an earlier install must not run from them.
  do_stop
  install_fb30
  make_fb30_root
  download_fb40
  log "unpacking Firebird 4.0 into $TREE"
  unpack_fb40
  make_fb40_root new yes
  make_fb40_root noudf no
  write_fb40_wrappers new
  write_fb40_wrappers noudf
  mkdir -p "$STATE/servers/old/lock" "$STATE/servers/old/tmp" "$STATE/scratch"
  chmod 777 "$STATE/scratch"
  echo "$INSTALL_VERSION" >"$STATE/installed.stamp"
  log "installed in $((SECONDS - started)) s"
}

# ---------------------------------------------------------------------------------------------------
# start, stop, status

server_names=(old new noudf)
port_of() {
  case $1 in old) echo "$OLD_PORT" ;; new) echo "$NEW_PORT" ;; noudf) echo "$NOUDF_PORT" ;; esac
}
binary_of() {
  case $1 in old) echo "$FB30_SERVER" ;; *) echo "$TREE_BIN/firebird" ;; esac
}
pid_file() { echo "$STATE/servers/$1/server.pid"; }
port_var_of() {
  case $1 in old) echo MARLO_FB_OLD_PORT ;; new) echo MARLO_FB_NEW_PORT ;; noudf) echo MARLO_FB_NEW_NOUDF_PORT ;; esac
}

# The PID of server $1 when its process runs, else nothing.
running_pid() {
  local file pid
  file=$(pid_file "$1")
  [[ -f $file ]] || return 1
  pid=$(cat "$file")
  [[ $pid =~ ^[0-9]+$ ]] || return 1
  # The PID must still be our server, not a process that got the number later.
  [[ -r /proc/$pid/cmdline ]] && tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | grep -qxF "$(binary_of "$1")" &&
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "MARLO_FB_SERVER=$1:[0-9]*" || return 1
  echo "$pid"
}

# The port server $1 was started on (it may differ from this call's settings).
running_port() {
  tr '\0' '\n' <"/proc/$2/environ" 2>/dev/null | sed -n "s/^MARLO_FB_SERVER=$1://p"
}

# Whether process $1 exists and has not ended (a server that ended at once stays our zombie child).
alive() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [[ ${stat%% *} != Z ]]
}

port_open() {
  timeout 1 bash -c "exec 3<>/dev/tcp/127.0.0.1/$1" 2>/dev/null
}

# Says whether server $1 must be started (0) or already runs on its port (1); fails when it cannot
# be started, before anything is started.
needs_start() {
  local name=$1 port pid was
  port=$(port_of "$name")
  if pid=$(running_pid "$name"); then
    was=$(running_port "$name" "$pid")
    [[ $was == "$port" ]] ||
      die "server '$name' already runs on port $was (PID $pid), not on $port; run 'tools/test-servers.sh stop' first"
    port_open "$port" || die "server '$name' (PID $pid) runs but does not accept connections on port $port"
    return 1
  fi
  # A second server on a taken port waits about 50 s before it gives up: say it at once.
  if port_open "$port"; then
    die "port $port for server '$name' is already taken by another process; stop that process or choose another port with $(port_var_of "$name")=N"
  fi
  return 0
}

start_one() {
  local name=$1 port dir
  port=$(port_of "$name")
  dir=$STATE/servers/$name
  rm -f "$(pid_file "$name")"
  # Only this server uses these folders; a server killed earlier (machine stopped) may have left
  # its lock tables behind.
  rm -rf "$dir/lock" "$dir/tmp"
  mkdir -p "$dir/lock" "$dir/tmp"
  local cmd
  if [[ $name == old ]]; then
    set_conf "$dir/root/firebird.conf" RemoteServicePort "$port"
    cmd=(env FIREBIRD="$dir/root" FIREBIRD_LOCK="$dir/lock" FIREBIRD_TMP="$dir/tmp" "$FB30_SERVER")
  else
    set_conf "$dir/root/service-port.conf" RemoteServicePort "$port"
    fb40_env "$name"
    cmd=(env "${FB40_ENV[@]}" "$LOADER" --library-path "$TREE_LIB" "$TREE_BIN/firebird")
  fi
  # setsid: the server leaves the caller's session, so a terminal closing or a test run ending does
  # not take it down; the PID stays the server's own since setsid and env replace themselves.
  # MARLO_FB_SERVER marks the process as this server on this port (see running_pid).
  (cd / && exec setsid env -u LC_ALL -u LC_CTYPE LANG=C.UTF-8 MARLO_FB_SERVER="$name:$port" "${cmd[@]}" \
    </dev/null >>"$dir/server.log" 2>&1) &
  echo $! >"$(pid_file "$name")"
}

wait_started() {
  local name=$1 port i pid
  port=$(port_of "$name")
  pid=$(cat "$(pid_file "$name")")
  for ((i = 0; i < 300; i++)); do
    if ! alive "$pid"; then
      local f
      for f in "$STATE/servers/$name/server.log" "$STATE/servers/$name/root/firebird.log"; do
        [[ -s $f ]] && { echo "--- last lines of $f:"; tail -n 15 "$f"; } >&2
      done
      die "server '$name' ended at once (its logs: $STATE/servers/$name/server.log, root/firebird.log)"
    fi
    port_open "$port" && return 0
    sleep 0.1
  done
  die "server '$name' (PID $pid) does not accept connections on port $port after 30 s"
}

write_env() {
  local file=$STATE/servers.env
  cat >"$file.tmp" <<EOF
# Written by tools/test-servers.sh start
MARLO_FB_OLD_PORT=$OLD_PORT
MARLO_FB_OLD_PASSWORD=$PASSWORD
MARLO_FB_OLD_GBAK=/usr/bin/gbak
MARLO_FB_OLD_ISQL=/usr/bin/isql-fb
MARLO_FB_NEW_PORT=$NEW_PORT
MARLO_FB_NEW_PASSWORD=$PASSWORD
MARLO_FB_NEW_GBAK=$STATE/servers/new/bin/gbak
MARLO_FB_NEW_ISQL=$STATE/servers/new/bin/isql
MARLO_FB_NEW_NOUDF_PORT=$NOUDF_PORT
MARLO_FB_NEW_NOUDF_PASSWORD=$PASSWORD
MARLO_FB_NEW_NOUDF_GBAK=$STATE/servers/noudf/bin/gbak
MARLO_FB_NEW_NOUDF_ISQL=$STATE/servers/noudf/bin/isql
EOF
  mv -f "$file.tmp" "$file"
}

do_start() {
  take_lock
  do_install
  local a b
  for a in old new noudf; do
    for b in old new noudf; do
      [[ $a == "$b" || $(port_of "$a") != "$(port_of "$b")" ]] ||
        die "servers '$a' and '$b' cannot share port $(port_of "$a")"
    done
  done
  local name to_start=()
  for name in "${server_names[@]}"; do
    if needs_start "$name"; then to_start+=("$name"); fi
  done
  for name in "${to_start[@]}"; do start_one "$name"; done
  for name in "${to_start[@]}"; do
    if ! (wait_started "$name"); then
      for name in "${to_start[@]}"; do stop_one "$name"; done
      exit 1
    fi
  done
  write_env
  mkdir -p "$STATE/scratch"
  chmod 777 "$STATE/scratch"
}

stop_one() {
  local name=$1 pid i
  if ! pid=$(running_pid "$name"); then
    rm -f "$(pid_file "$name")"
    return 0
  fi
  kill -TERM "$pid" 2>/dev/null || true
  for ((i = 0; i < 100; i++)); do
    alive "$pid" || break
    sleep 0.1
  done
  if alive "$pid"; then
    log "server '$name' (PID $pid) did not end on SIGTERM in 10 s; killing it"
    kill -KILL "$pid" 2>/dev/null || true
    while alive "$pid"; do sleep 0.1; done
  fi
  rm -f "$(pid_file "$name")"
}

do_stop() {
  take_lock
  local name
  for name in "${server_names[@]}"; do stop_one "$name"; done
}

do_status() {
  local name pid all=0
  for name in "${server_names[@]}"; do
    if pid=$(running_pid "$name"); then
      echo "$name: running, PID $pid, port $(running_port "$name" "$pid")"
    else
      echo "$name: stopped"
      all=1
    fi
  done
  return $all
}

do_link_gbak() {
  local dir=${1:?usage: test-servers.sh link-gbak FOLDER}
  mkdir -p "$dir/2.5" "$dir/4.0"
  ln -sfn /usr/bin/gbak "$dir/2.5/gbak"
  ln -sfn "$STATE/servers/new/bin/gbak" "$dir/4.0/gbak"
}

case ${1:-} in
install) do_install ;;
start) do_start ;;
stop) do_stop ;;
status) do_status ;;
env)
  [[ -f $STATE/servers.env ]] || die "no $STATE/servers.env: run 'tools/test-servers.sh start'"
  cat "$STATE/servers.env"
  ;;
link-gbak) do_link_gbak "${2:-}" ;;
*)
  awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0" >&2
  exit 2
  ;;
esac
