#!/usr/bin/env bash
# Makes a sample Marlo SQL installation on the local old test server (Firebird 3.0, standing for 2.5),
# to try the migration on:
#
#   tools/make-sample.sh [FOLDER]        default /var/tmp/marlo-sample; an older sample there is removed
#
# FOLDER/Marlo SQL/BIN/config.xml (windows-1250, enciphered credentials) names two configurations:
#   "Biuro Kraków"  databases in "FOLDER/Bazy Kraków/", user MARLO: companies 1 (company and
#                   attachments databases), 2 (its company database is missing) and 3 (no databases)
#   "Magazyn"       databases in "FOLDER/Magazyn/", user SYSDBA, server given by IP: company 1
# Every database declares the external functions (UDFs) and uses them in views, procedures, triggers,
# computed columns and domain checks, and holds some data.
#
# Needs the servers of tools/test-servers.sh (started) and their servers.env.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sql=$root/tools/sample

die() { echo "make-sample: error: $*" >&2; exit 1; }

folder=${1:-/var/tmp/marlo-sample}
folder=${folder%/}
[[ $folder == /* ]] || folder=$PWD/$folder
case $folder in
*[\"\'\&\<\>]*) die "the folder name must not contain quotes, & or angle brackets: $folder" ;;
esac

env_file=${MARLO_TEST_SERVERS_DIR:-/var/tmp/marlo-test-servers}/servers.env
[[ -f $env_file ]] || die "no $env_file: run 'tools/test-servers.sh start' first"
# shellcheck disable=SC1090
source "$env_file"
port=$MARLO_FB_OLD_PORT
isql=$MARLO_FB_OLD_ISQL
# The stored credentials below are enciphered for these passwords.
[[ $MARLO_FB_OLD_PASSWORD == masterkey ]] || die "the old server's SYSDBA password is not masterkey"

# Names with Polish letters need a UTF-8 character type in every Firebird client.
export LANG=C.UTF-8 LC_ALL=C.UTF-8

admin_password=masterkey
marlo_user=MARLO
marlo_password='Marlo#2024'
# Enciphered as config.xml stores them (Blowfish with the configuration key, Base64).
marlo_user_stored='hIQcLWpOG8A='
marlo_password_stored='/TBZy5YaX1+TkLejcnGVJA=='
sysdba_user_stored='cxkQPWiM21o='
sysdba_password_stored='vi2iACGdboQ1mIcX5nO+cQ=='

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs a script with isql; any error output fails the sample.
run_isql() {
  local script=$1 err
  if ! err=$("$isql" -q -i "$script" 2>&1 >/dev/null) || [[ -n $err ]]; then
    die "isql failed on $(basename "$script"): $err"
  fi
}

# create_database FILE USER PASSWORD SQL_FILE... [-- EXTRA_SQL]
create_database() {
  local file=$1 user=$2 password=$3
  shift 3
  local script=$work/$(basename "$file").sql
  {
    echo "SET NAMES UTF8;"
    echo "CREATE DATABASE 'localhost/$port:$file' USER '$user' PASSWORD '$password' PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1250;"
    cat "$sql/udf.sql"
    while (($#)); do
      if [[ $1 == -- ]]; then
        shift
        printf '%s\n' "$@"
        echo "COMMIT;"
        break
      fi
      cat "$sql/$1"
      shift
    done
  } >"$script"
  run_isql "$script"
}

rm -rf "$folder"
mkdir -p "$folder/Marlo SQL/BIN" "$folder/Marlo SQL/Raporty" "$folder/Bazy Kraków" "$folder/Magazyn"
# The servers (root) and the program (whoever runs it) both work in these folders.
chmod 0777 "$folder" "$folder/Bazy Kraków" "$folder/Magazyn"

# The application's own database user on the old server, allowed to create databases.
cat >"$work/user.sql" <<EOF
CREATE DATABASE 'localhost/$port:$work/user.fdb' USER 'SYSDBA' PASSWORD '$admin_password';
CREATE OR ALTER USER $marlo_user PASSWORD '$marlo_password';
GRANT CREATE DATABASE TO USER $marlo_user;
COMMIT;
DROP DATABASE;
EOF
chmod 0777 "$work"
run_isql "$work/user.sql"

# The new server starts as a fresh installation: it knows only its administrator, so the migration
# has to create the application's user there (it asks for the administrator's password).
cat >"$work/new-user.sql" <<EOF
CONNECT 'localhost/$MARLO_FB_NEW_PORT:security.db' USER 'SYSDBA' PASSWORD '$MARLO_FB_NEW_PASSWORD';
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  IF (EXISTS(SELECT 1 FROM SEC\$USERS WHERE SEC\$USER_NAME = '$marlo_user')) THEN
    EXECUTE STATEMENT 'DROP USER $marlo_user';
END^
SET TERM ; ^
COMMIT;
EOF
isql=$MARLO_FB_NEW_ISQL run_isql "$work/new-user.sql"

krakow=$folder/Bazy\ Kraków
create_database "$krakow/Marlo3000.fdb" "$marlo_user" "$marlo_password" global.sql -- \
  "INSERT INTO AD_FIRMS (NUMBER, SHORTNAME, FULLNAME, NIP, DB_EXISTS, CREATED) VALUES (1, 'KRAKBUD', 'Krakbud sp. z o.o.', '6762345678', 1, '2019-04-01 09:00:00');" \
  "INSERT INTO AD_FIRMS (NUMBER, SHORTNAME, FULLNAME, NIP, DB_EXISTS, CREATED) VALUES (2, 'PSZCZÓŁKA', 'Pasieka „Pszczółka” Józef Wróbel', '9451122334', 1, '2021-09-15 12:00:00');" \
  "INSERT INTO AD_FIRMS (NUMBER, SHORTNAME, FULLNAME, NIP, DB_EXISTS, CREATED) VALUES (3, 'ARCHIWUM', 'Archiwum 2015–2018', NULL, 0, '2015-01-02 08:00:00');"
create_database "$krakow/F00001.fdb" "$marlo_user" "$marlo_password" company.sql
create_database "$krakow/Z00001.fdb" "$marlo_user" "$marlo_password" attachments.sql
# Company 2's company database is gone (its global record still says it exists); only its
# attachments remain.
create_database "$krakow/Z00002.fdb" "$marlo_user" "$marlo_password" attachments.sql

magazyn=$folder/Magazyn
create_database "$magazyn/Marlo3000.fdb" SYSDBA "$admin_password" global.sql -- \
  "INSERT INTO AD_FIRMS (NUMBER, SHORTNAME, FULLNAME, NIP, DB_EXISTS, CREATED) VALUES (1, 'HURTOWNIA', 'Hurtownia Żelaza Stal-Pol', '5260001122', 1, '2020-02-03 10:00:00');"
create_database "$magazyn/F00001.fdb" SYSDBA "$admin_password" company.sql
create_database "$magazyn/Z00001.fdb" SYSDBA "$admin_password" attachments.sql

config=$folder/Marlo\ SQL/BIN/config.xml
iconv -f UTF-8 -t WINDOWS-1250 >"$config" <<EOF
<?xml version="1.0" encoding="windows-1250"?>
<!-- Konfiguracja serwerów baz danych Marlo SQL -->
<vuvari7>
  <configuration REPORTS_PATH="$folder/Marlo SQL/Raporty" MULTI_INSTANCE="0">
    <servers>
      <server NAME="Biuro Kraków" SERVER_NAME="localhost" SERVER_IP="" CONNECTION_PORT="$port" PROTOCOL="1" DATABASE_PATH="$krakow" DATABASE_USER="$marlo_user_stored" DATABASE_PASSWORD="$marlo_password_stored" DEFAULT="1" LOG_LEVEL="0" ZEBEDEE_USE="False" ZEBEDEE_AUTORUN="False" ZEBEDEE_EXE_PATH="" ZEBEDEE_CONF_PATH="" VPN="False"/>
      <server NAME="Magazyn" SERVER_NAME="serwer-magazyn" SERVER_IP="127.0.0.1" CONNECTION_PORT="$port" PROTOCOL="1" DATABASE_PATH="$magazyn/" DATABASE_USER="$sysdba_user_stored" DATABASE_PASSWORD="$sysdba_password_stored" DEFAULT="0" LOG_LEVEL="0" ZEBEDEE_USE="False" ZEBEDEE_AUTORUN="False" ZEBEDEE_EXE_PATH="" ZEBEDEE_CONF_PATH="" VPN="False"/>
    </servers>
  </configuration>
</vuvari7>
EOF
chmod 0666 "$config"

echo "make-sample: sample installation in $folder"
echo "make-sample: config.xml: $config"
