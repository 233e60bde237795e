# shellcheck shell=sh
# The start that the benchmark scripts share; each sources it first:
#
#   . "$(dirname "$0")/bench-common.sh"
#
# From there the script stops at the first command that fails, and BUILD holds its first argument,
# the build folder (build by default).
set -e
# shellcheck disable=SC2034
BUILD=${1:-build}

# need_built PROGRAM TEXT: stops the script with the text unless the program has been built.
need_built() {
    if [ ! -x "$1" ]; then
        echo "$2"
        exit 1
    fi
}

# make_out: OUT, a new temporary folder that is removed when the script ends.
make_out() {
    OUT=$(mktemp -d)
    trap 'rm -rf "$OUT"' EXIT
}
