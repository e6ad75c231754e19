#!/usr/bin/env bash
# The AppStream metainfo written with no web site and with one: both pass the validator, and a
# web site (with its screenshots) is named exactly when the build gives one.
# Usage: check_metainfo.sh CMAKE SOURCE_DIR APP_ID VERSION RELEASE_DATE
set -euo pipefail
cmake="$1" source="$2" id="$3" version="$4" date="$5"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
for homepage in "" "https://example.org/quorvane/"; do
  metainfo="$out/${homepage:+with-}site.xml"
  "$cmake" -DTEMPLATE="$source/data/$id.metainfo.xml.in" -DOUTPUT="$metainfo" \
    -DQUORVANE_APP_ID="$id" -DPROJECT_VERSION="$version" -DQUORVANE_RELEASE_DATE="$date" \
    -DQUORVANE_HOMEPAGE_URL="$homepage" -P "$source/cmake/Metainfo.cmake"
  appstreamcli validate --no-net --explain "$metainfo" >/dev/null ||
    fail "appstreamcli rejects the metainfo with the web site '$homepage'"
  if [ -z "$homepage" ]; then
    ! grep -Eq '<url|<screenshot|https?://' "$metainfo" ||
      fail "with no web site the metainfo still names one: $(grep -E 'https?://' "$metainfo")"
  else
    grep -qx "  <url type=\"homepage\">$homepage</url>" "$metainfo" ||
      fail "the web site $homepage is not named"
    [ "$(grep -c "<image>${homepage}screenshots/" "$metainfo")" -eq 2 ] ||
      fail "the two screenshots are not on $homepage"
  fi
done
[ "$failures" -eq 0 ] || exit 1
echo "metainfo check: valid with and without a web site"
