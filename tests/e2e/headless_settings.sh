#!/usr/bin/env bash
# The settings walked by an input script: camera → settings → capture options and back → the
# product showcase, whose lens carousel is swiped past half a card and comes to rest with the next
# card centred → back → feedback mail (a message in the outbox) → an account-deletion request
# confirmed (one record in the database stand-in) → the camera button, back to the camera in
# portrait.
set -u
velmora="$1"
checker="${2:-}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; echo "--- app output"; cat "$work/out.txt" 2>/dev/null; exit 1; }
export POCL_CACHE_DIR="${POCL_CACHE_DIR:-$work/pocl}"

home="$work/home"
mkdir -p "$home"
# An installation past its first launch: the onboarding and the campaign pop-up would cover the
# camera screen.
printf '{"onboardingShown": true, "promoPopupShown": true}' >"$home/Preferences.json"

# Points: the settings button (53, 640); in the settings, "Custom Options" (195, 483) and the
# back button (40, 68); "Zentara Lenses & Filters" after a 300-point drag (195, 506); at the
# bottom of the table "Get in Touch" (195, 427) and "Delete your Account" (195, 482); the
# confirmation's OK (262, 466); the camera button (367, 68).
cat >"$work/script.txt" <<SCRIPT
wait 3
screenshot $work/shots/camera-before.png
tap 53 640
wait 1.5
screenshot $work/shots/settings.png
tap 195 483
wait 1.5
screenshot $work/shots/options.png
tap 40 68
wait 1.5
drag 195 700 195 400 3
wait 2
tap 195 506
wait 2
screenshot $work/shots/showcase.png
drag 300 400 80 400 0.5
wait 5
screenshot $work/shots/showcase-swiped.png
tap 40 68
wait 1.5
drag 195 700 195 100 0.3
wait 0.5
drag 195 700 195 100 0.3
wait 3
tap 195 427
wait 2
tap 195 482
wait 1.5
screenshot $work/shots/confirm.png
tap 262 466
wait 2
screenshot $work/shots/deleted.png
tap 195 466
wait 1.5
tap 367 68
wait 2
screenshot $work/shots/camera-after.png
quit
SCRIPT
timeout 150 "$velmora" --headless --home "$home" --device trackingStatus=2 --device mailAnswer=sent \
  --device appleIDUser=001.e2e.user --device appleIDGivenName=Ada --device appleIDFamilyName=Lovelace \
  --device appleIDEmail=ada@example.com \
  --input "$work/script.txt" >"$work/out.txt" 2>&1
status=$?
[ "$status" -eq 0 ] || fail "the script run exited with $status"
for shot in camera-before settings options showcase showcase-swiped confirm deleted camera-after; do
  [ -s "$work/shots/$shot.png" ] || fail "no screenshot $shot"
done
if [ -n "$checker" ]; then
  "$checker" screenshot "$work/shots/camera-before.png" >/dev/null || fail "the first screenshot does not show the camera"
  "$checker" screenshot "$work/shots/camera-after.png" >/dev/null || fail "the camera button did not return to the camera"
  "$checker" centred-card "$work/shots/showcase.png" 640 358 || fail "the first lens card is not centred"
  "$checker" centred-card "$work/shots/showcase-swiped.png" 640 358 || fail "the swiped carousel did not come to rest centred"
  cmp -s "$work/shots/showcase.png" "$work/shots/showcase-swiped.png" && fail "the swipe did not move the carousel"
fi

# The feedback mail: one message in the outbox, to the support address, with the subject and the
# three-line body.
shopt -s nullglob
mails=("$home"/Outbox/*.eml)
[ "${#mails[@]}" -eq 1 ] || fail "expected one message in the outbox, found ${#mails[@]}"
mail="${mails[0]}"
grep -q $'^To: support@quillon.example\r$' "$mail" || fail "recipient: $(cat "$mail")"
grep -q $'^Subject: Feedback - Velmora\r$' "$mail" || fail "subject: $(cat "$mail")"
body=$(sed -n '/^\r$/,$p' "$mail" | tr -d '\r' | sed '1d')
expected=$(printf 'iPhone\niOS version: 17.5\nApp Version: 1.0 (1)')
[ "$body" = "$expected" ] || fail "body: [$body]"

# The deletion request: one record under "delete" holding the credential's fields.
db="$home/Services/realtime-database.sqlite"
[ -s "$db" ] || fail "no database stand-in file"
# Prints the number of records under "delete", then each stored leaf as: top key, field, value.
report=$(python3 - "$db" <<'PY'
import sqlite3, sys
con = sqlite3.connect(sys.argv[1])
rows = con.execute("SELECT path, value FROM nodes ORDER BY path").fetchall()
print(len({p.split("/")[1] for p, _ in rows if p.startswith("delete/")}))
for path, value in rows:
    print(path.split("/")[0], "/".join(path.split("/")[2:]), value)
PY
)
keys=$(printf '%s\n' "$report" | head -1)
rows=$(printf '%s\n' "$report" | tail -n +2)
[ "$keys" = "1" ] || fail "expected one deletion record, found $keys: $rows"
expected_rows=$(printf 'delete email "ada@example.com"\ndelete firstName "Ada"\ndelete lastName "Lovelace"\ndelete userId "001.e2e.user"')
[ "$rows" = "$expected_rows" ] || fail "deletion record: [$rows]"
echo "settings walk: mail $(basename "$mail"), deletion record stored"

# A damaged database stand-in: it is set aside, and the deletion request is written whole or not
# at all (never a record without its user), with the cause on the console.
home2="$work/home2"
mkdir -p "$home2/Services"
printf '{"onboardingShown": true, "promoPopupShown": true}' >"$home2/Preferences.json"
head -c 8192 /dev/urandom >"$home2/Services/realtime-database.sqlite"
cat >"$work/delete.txt" <<SCRIPT
wait 3
tap 53 640
wait 1.5
drag 195 700 195 100 0.3
wait 0.5
drag 195 700 195 100 0.3
wait 3
tap 195 482
wait 1.5
tap 262 466
wait 2
quit
SCRIPT
timeout 150 "$velmora" --headless --home "$home2" --device trackingStatus=2 --device appleIDUser=001.e2e.user \
  --device appleIDGivenName=Ada --device appleIDFamilyName=Lovelace --device appleIDEmail=ada@example.com \
  --input "$work/delete.txt" >"$work/out.txt" 2>&1
status=$?
[ "$status" -eq 0 ] || fail "the run on a damaged database exited with $status"
ls "$home2/Services/realtime-database.sqlite.corrupt-"* >/dev/null 2>&1 || fail "the damaged database was not set aside"
grep -q "Realtime database: could not write delete/.*: the database file is damaged" "$work/out.txt" ||
  fail "no console line with the write's cause"
if [ -s "$home2/Services/realtime-database.sqlite" ]; then
  leaves=$(python3 -c 'import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute("SELECT count(*) FROM nodes WHERE path LIKE '"'"'delete/%'"'"'").fetchone()[0])' "$home2/Services/realtime-database.sqlite")
  [ "$leaves" = "0" ] || fail "a partial deletion record was written ($leaves fields)"
fi
echo "settings walk: a damaged database gets no partial deletion record"
