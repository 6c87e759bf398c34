#!/usr/bin/env bash
# The layer check on a small tree under the real CONTRIBUTING.md: clean, it passes; with an
# include and a link against the table planted, it fails and names both.
#   check-layers-planted.sh SOURCE_DIR
set -euo pipefail
source=$1
# shellcheck source=tests/tools/planted.sh
. "$(dirname "$0")/planted.sh"
mkdir -p "$tree/src/core/decode" "$tree/src/core/sample" "$tree/tools"
cp "$source/CONTRIBUTING.md" "$tree/"
printf '#include "decode/reader.h"\n#include "base/error.h"\n#include <QImage>\n' > "$tree/src/core/decode/reader.cpp"
printf 'target_link_libraries(digitprep_sample PUBLIC digitprep_decode)\n' > "$tree/src/core/sample/CMakeLists.txt"

"$source/tools/check-layers.sh" "$tree" > /dev/null

printf '#include "run/batchrun.h"\n' >> "$tree/src/core/decode/reader.cpp"
printf 'target_link_libraries(digitprep_sample\n    PUBLIC digitprep_output)\n' >> "$tree/src/core/sample/CMakeLists.txt"
expect_failure "$source/tools/check-layers.sh" \
    "src/core/decode/reader.cpp:4: includes run/batchrun.h: decode may not use run" \
    "src/core/sample/CMakeLists.txt: links digitprep_output: sample may not use output"
