#!/usr/bin/env bash
# Pictures of the dialogs as real windows on a virtual X display (Xvfb), for a look
# without a desktop: build/screenshots/*.png.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DTRIMLY_TESTS=ON >/dev/null
cmake --build build --target forms_qt_test
mkdir -p build/screenshots
TRIMLY_SCREENSHOT_DIR="$PWD/build/screenshots" QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s '-screen 0 1024x768x24' \
    build/bin/forms_qt_test --gtest_filter='QtForms.TheExcludeDialogThroughItsWidgets'
ls build/screenshots
