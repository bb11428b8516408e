#!/bin/sh
# Fails when any tracked C++ source or header differs from what clang-format makes of it with the
# repository's .clang-format, naming each place; `make format` puts them right.
# Usage: clang-format.sh SOURCE_DIR. Exits 77 (skipped) where git, clang-format or the work tree
# is missing.
set -u
source_dir=$1

for tool in git clang-format; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "skipped: $tool is not installed"
        exit 77
    fi
done
cd "$source_dir" || exit 77
# Also where git declines a work tree owned by another user.
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    echo "skipped: git finds no work tree it may read at $source_dir"
    exit 77
fi

# -r: no files, no call (clang-format alone would wait for a source on its input).
git ls-files -z -- '*.cpp' '*.h' | xargs -0 -r clang-format --dry-run -Werror
status=$?
if [ "$status" -ne 0 ]; then
    echo "not formatted: run make format"
    exit 1
fi
