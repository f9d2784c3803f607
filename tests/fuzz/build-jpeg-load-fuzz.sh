#!/usr/bin/env bash
# Builds the libFuzzer target of the JPEG load path (tests/fuzz/JPEGLoadFuzz.cpp) with clang-14.
# The decoder, marker, EXIF and lossless sources are compiled here with the fuzzer's coverage and
# ASan/UBSan; the rest of the engine is linked from the static libraries of an ordinary (GCC)
# build, because parts of it use GCC-only vector built-ins.
#   usage: tests/fuzz/build-jpeg-load-fuzz.sh <gcc build folder> <output folder>
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
libs=$(cd "${1:?gcc build folder}" && pwd)
out=${2:?output folder}
mkdir -p "$out"

sources=(
  tests/fuzz/JPEGLoadFuzz.cpp
  src/engine/JPEGDecode.cpp src/engine/JPEGLossless.cpp src/engine/JPEGMetadata.cpp
  src/engine/JPEGReader.cpp src/engine/JPEGWriter.cpp
  src/metadata/ExifUse.cpp src/metadata/Markers.cpp
)
archives=(
  src/engine/libqvl_engine.a src/engine/libqvl_engine_quant.a
  src/imaging/libqvl_imaging.a src/metadata/libqvl_metadata.a
)
# shellcheck disable=SC2046 # pkg-config prints several words on purpose
clang++-14 -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/src" $(pkg-config --cflags exiv2 libturbojpeg libjpeg) \
  "${sources[@]/#/$root/}" "${archives[@]/#/$libs/}" \
  $(pkg-config --libs exiv2 libturbojpeg libjpeg GraphicsMagick++ freetype2 fontconfig) \
  -o "$out/qvl_jpeg_load_fuzz"
echo "built $out/qvl_jpeg_load_fuzz"
