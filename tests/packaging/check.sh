#!/usr/bin/env bash
# Checks what the package installs with the tools Debian and the desktops check it with.
# Exits 77 (CTest's skip) with a message when a tool is missing; scripts/install-deps.sh
# test installs them all.
#   check.sh desktop FILE.desktop
#   check.sh appstream FILE.metainfo.xml SOURCE_DIR
#   check.sh manpage PAGE
#   check.sh options PROGRAM PAGE
#   check.sh deb BUILD_DIR
set -euo pipefail

need() {
    if ! command -v "$1" >/dev/null; then
        echo "SKIPPED: $1 is not installed (package $2; ./scripts/install-deps.sh test installs it)"
        exit 77
    fi
}

case "${1:-}" in
desktop)
    need desktop-file-validate desktop-file-utils
    desktop-file-validate "$2"
    ;;
appstream)
    need appstreamcli appstream
    appstreamcli validate --no-net "$2"
    # Each screenshot's address is the repository's own file, published as it is, and
    # every screenshot the README shows is there.
    shown=$(sed -n 's|.*<image[^>]*>https://[^/]*/[^/]*/[^/]*/[^/]*/\([^<]*\)</image>.*|\1|p' "$2")
    status=0
    for path in $shown; do
        if [ ! -f "$3/$path" ]; then
            echo "screenshot $path is not in the repository" >&2
            status=1
        fi
    done
    for path in $(grep -o '](docs/screenshots/[^)]*)' "$3/README.md" | tr -d '()]'); do
        if ! grep -qxF "$path" <<<"$shown"; then
            echo "the README shows $path, the AppStream data does not" >&2
            status=1
        fi
    done
    exit $status
    ;;
manpage)
    need man man-db
    # As lintian renders it: any warning of groff or man is a fault of the page.
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
        man --warnings -E UTF-8 -l -Tutf8 -Z "$2" 2>&1 >/dev/null)
    if [ -n "$warnings" ]; then
        echo "$warnings" >&2
        exit 1
    fi
    ;;
options)
    # Every option the program's usage lists is in its manual page.
    usage=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 10 "$2" --help)
    page=$(sed 's/\\-/-/g' "$3")
    options=$(grep -oE -- '(^|[ ,])--?[[:alnum:]][-[:alnum:]]*' <<<"$usage" | tr -d ' ,' | sort -u)
    [ -n "$options" ] || { echo "no option found in the usage: $usage" >&2; exit 1; }
    status=0
    for option in $options; do
        if ! grep -qE -- "(^|[^-[:alnum:]])$option([^-[:alnum:]]|\$)" <<<"$page"; then
            echo "the manual page lacks $option" >&2
            status=1
        fi
    done
    exit $status
    ;;
deb)
    build=$2
    work=$(mktemp -d "$build/tests/packaging/deb.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    if ! cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
        cat "$work/cpack.log" >&2
        exit 1
    fi
    deb=$(echo "$work"/*.deb)
    dpkg-deb --info "$deb"
    # What the program relies on at run time: the README opened by the about box, and
    # the libraries it links, as dpkg-shlibdeps found them.
    contents=$(dpkg-deb --contents "$deb")
    depends=$(dpkg-deb --field "$deb" Depends)
    status=0
    for file in usr/bin/quilmaro usr/share/doc/quilmaro/README.md \
        usr/share/doc/quilmaro/docs/reference.md usr/share/doc/quilmaro/docs/caregivers.md \
        usr/share/applications/quilmaro.desktop \
        usr/share/metainfo/io.github.quilmaro.Quilmaro.metainfo.xml \
        usr/share/icons/hicolor/scalable/apps/quilmaro.svg; do
        grep -q " \./$file\$" <<<"$contents" || { echo "missing from the package: /$file" >&2; status=1; }
    done
    for library in libpulse0 libqt6widgets6 libx11-6 libxtst6; do
        grep -q "\b$library\b" <<<"$depends" || { echo "Depends lacks $library" >&2; status=1; }
    done
    [ $status -eq 0 ] || exit 1
    need lintian lintian
    lintian --fail-on error,warning "$deb"
    ;;
*)
    echo "usage: $0 desktop|appstream|manpage|deb ARGS" >&2
    exit 2
    ;;
esac
