#!/usr/bin/env bash
# Checks the running test servers end to end: each accepts SYSDBA and creates a WIN1250 database in
# a folder with Polish letters; a 3.0 backup restores into 4.0; a restored database that calls
# ib_udf functions works on the server with UDFs and fails on the one without.
set -euo pipefail
STATE=${MARLO_TEST_SERVERS_DIR:-/var/tmp/marlo-test-servers}
# shellcheck disable=SC1091
. "$STATE/servers.env"
export LANG=C.UTF-8
unset LC_ALL LC_CTYPE

dir="$STATE/scratch/check-$$/Biuro Kraków Łódź"
mkdir -p "$dir"
chmod -R 777 "$STATE/scratch/check-$$"
trap 'rm -rf "$STATE/scratch/check-$$"' EXIT
fail() { echo "check-servers: FAILED: $*" >&2; exit 1; }

isql_file() { # isql port database sql
  local isql=$1 port=$2 db=$3 sql=$4
  printf '%s\n' "$sql" >"$dir/q.sql"
  "$isql" -q -user SYSDBA -pass "$MARLO_FB_OLD_PASSWORD" -i "$dir/q.sql" ${db:+"127.0.0.1/$port:$db"} 2>&1
}

for s in OLD NEW NEW_NOUDF; do
  port_var=MARLO_FB_${s}_PORT isql_var=MARLO_FB_${s}_ISQL
  port=${!port_var} isql=${!isql_var}
  db="$dir/zażółć-$s.fdb"
  out=$(isql_file "$isql" "$port" "" "create database '127.0.0.1/$port:$db' user 'SYSDBA' password 'masterkey' default character set WIN1250;
create table t (s varchar(20));
insert into t values ('Gęślą jaźń');
commit;
select s, rdb\$get_context('SYSTEM','ENGINE_VERSION') from t;") || fail "$s: $out"
  grep -q 'Gęślą jaźń' <<<"$out" || fail "$s: Polish text did not come back: $out"
  echo "$s (port $port): $(grep -o '[34]\.0\.[0-9]*' <<<"$out" | head -n1), WIN1250 database in '$dir' ok"
done

# A 3.0 database whose view calls ib_udf, backed up with the 3.0 gbak and restored with the 4.0 gbak.
src="$dir/udf-src.fdb"
out=$(isql_file "$MARLO_FB_OLD_ISQL" "" "" "create database '127.0.0.1/$MARLO_FB_OLD_PORT:$src' user 'SYSDBA' password 'masterkey' default character set WIN1250;
declare external function strlen cstring(32767) returns integer by value entry_point 'IB_UDF_strlen' module_name 'ib_udf';
create table t (s varchar(20));
insert into t values ('abc');
create view v as select strlen(s) as n from t;
commit;") || fail "creating the UDF database: $out"
"$MARLO_FB_OLD_GBAK" -b -t -g -ig "127.0.0.1/$MARLO_FB_OLD_PORT:$src" "$dir/udf.fbk" -user SYSDBA -pass masterkey ||
  fail "3.0 backup"
for s in NEW NEW_NOUDF; do
  port_var=MARLO_FB_${s}_PORT gbak_var=MARLO_FB_${s}_GBAK isql_var=MARLO_FB_${s}_ISQL
  target="$dir/udf-$s.fdb"
  "${!gbak_var}" -c -p 4096 -r -o "$dir/udf.fbk" "127.0.0.1/${!port_var}:$target" -user SYSDBA -pass masterkey \
    >"$dir/restore.out" 2>&1 || fail "$s restore: $(cat "$dir/restore.out")"
  if out=$(isql_file "${!isql_var}" "${!port_var}" "$target" "set list on; select n from v;"); then
    result=works
  else
    result=fails
  fi
  [[ $s == NEW && $result == works && $out =~ N[[:space:]]+3 ]] ||
    [[ $s == NEW_NOUDF && $result == fails ]] ||
    fail "$s: the UDF view $result: $out"
  echo "$s: restored from 3.0; view calling ib_udf $result as expected${out:+ ($(tr -s "\n " "  " <<<"$out" | cut -c1-100))}"
done
echo "check-servers: all good"
