#!/usr/bin/env bash
# Rebuilds every PDF of the test corpus from the sources in src/ (LaTeX,
# one Flat ODT document for LibreOffice and one Typst document). The
# committed PDFs are what the tests read; this script is only needed to
# change them. Install the tools first with scripts/corpus-deps.sh.
#
# Everything is built in work/ (git-ignored) and copied next to this script.
# Dates, document IDs and AES initialisation vectors are fixed so that a
# rebuild with the same packages gives the same files. The AES-256 copies
# cannot be repeated byte for byte (their key salts are always random); an
# existing one is kept when it decrypts to the same file as the new one.
# LibreOffice stamps the current time and a random document ID, which are
# overwritten in place; if its output (or Typst's) still differs from the
# committed copy but has the same text on every page, the committed copy is
# kept. To replace such a file after changing only its drawing, delete the
# committed PDF first.
set -euo pipefail

corpus=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
src=$corpus/src
work=$corpus/work

export SOURCE_DATE_EPOCH=1678579200 # 2023-03-12 00:00:00 UTC
export FORCE_SOURCE_DATE=1
export TZ=UTC
export LC_ALL=C.UTF-8
# No per-user TeX trees or caches, and no bitmap fonts generated on the fly:
# a missing Type 1 font must fail the build instead of becoming a Type 3 font.
export TEXMFHOME=$work/texmf-home
export TEXMFVAR=$work/texmf-var
export TEXMFCONFIG=$work/texmf-config
export MKTEXPK=0 MKTEXTFM=0 MKTEXMF=0

die() {
  echo "build.sh: $*" >&2
  exit 1
}

for tool in pdflatex xelatex lualatex latex dvips mf ps2pdf gs pdftotext pdffonts img2pdf qpdf soffice node npm; do
  command -v "$tool" >/dev/null || die "$tool is missing; run scripts/corpus-deps.sh"
done

# work/node keeps the Typst compiler between runs; everything else is rebuilt.
mkdir -p "$work"
find "$work" -mindepth 1 -maxdepth 1 ! -name node -exec rm -rf {} +
produced=()

# run_tex ENGINE NAME: compiles src/NAME.tex in work/NAME/ until the
# cross-references have settled (at least two passes, at most four).
run_tex() {
  local engine=$1 name=$2 dir=$work/$2 pass
  mkdir -p "$dir"
  cp "$src/$name.tex" "$dir/"
  for pass in 1 2 3 4; do
    if ! (cd "$dir" && "$engine" -interaction=nonstopmode -halt-on-error "$name.tex" >"$dir/$name.stdout" 2>&1); then
      tail -n 40 "$dir/$name.log" >&2 || true
      die "$engine failed on $name.tex"
    fi
    if [ "$pass" -ge 2 ] && ! grep -q 'Rerun to get\|Label(s) may have changed' "$dir/$name.log"; then
      return 0
    fi
  done
  die "$name.tex: cross-references did not settle"
}

# keep FILE [NAME]: copies a finished file into the corpus.
keep() {
  local name=${2:-$(basename "$1")}
  cp "$1" "$corpus/$name"
  produced+=("$name")
}

# same_text A B: true when the two PDFs have the same number of pages and the
# same extracted text on each of them.
same_text() {
  local a=$1 b=$2 n page
  n=$(qpdf --show-npages "$a") || return 1
  [ "$n" = "$(qpdf --show-npages "$b")" ] || return 1
  for ((page = 1; page <= n; page++)); do
    cmp -s <(pdftotext -f "$page" -l "$page" "$a" -) <(pdftotext -f "$page" -l "$page" "$b" -) ||
      return 1
  done
}

# keep_or_committed FILE: keeps FILE, unless the committed copy differs from
# it only in bytes that do not change the text of any page.
keep_or_committed() {
  local new=$1 old=$corpus/$(basename "$1")
  if [ -f "$old" ] && ! cmp -s "$old" "$new" && same_text "$old" "$new"; then
    echo "build.sh: keeping the committed $(basename "$new") (same text on every page)" >&2
    cp "$old" "$new"
  fi
  keep "$new"
}

# --- Documents compiled by the TeX engines -------------------------------

for name in article twocolumn twoside authoryear sample short; do
  run_tex pdflatex "$name"
  keep "$work/$name/$name.pdf"
done

# Journal and conference classes, a submitted manuscript and a short report.
classes=(ieee-conference ieee-journal revtex amsart elsarticle llncs acmart aastex manuscript report)
for name in "${classes[@]}"; do
  run_tex pdflatex "$name"
  keep "$work/$name/$name.pdf"
done

run_tex xelatex xelatex
keep "$work/xelatex/xelatex.pdf"

run_tex lualatex lualatex
keep "$work/lualatex/lualatex.pdf"

# latex -> dvips -> ps2pdf. The interpreter stamps the current time and a
# time-based ID and XMP packet unless told not to.
run_tex latex dvips
(
  cd "$work/dvips"
  dvips -q -o dvips.ps dvips.dvi
  ps2pdf -dOmitInfoDate -dOmitID -dOmitXMP dvips.ps dvips.pdf
)
keep "$work/dvips/dvips.pdf"

# The same route with bitmap fonts: dvips -Ppk prefers PK fonts to Type 1,
# and METAFONT renders them at 600 dpi (into work/texmf-var), so every
# Computer Modern font becomes a Type 3 font of bitmap glyphs. This is the
# one document for which fonts may be generated on the fly.
run_tex latex bitmap
(
  cd "$work/bitmap"
  MKTEXPK=1 dvips -q -Ppk -D 600 -o bitmap.ps bitmap.dvi
  ps2pdf -dOmitInfoDate -dOmitID -dOmitXMP bitmap.ps bitmap.pdf
)
keep "$work/bitmap/bitmap.pdf"
pdffonts "$corpus/bitmap.pdf" | grep -q 'Type 3' || die "bitmap.pdf has no Type 3 font"

# No bitmap fallback fonts anywhere else (TeX would have made Type 3 fonts).
for f in article twocolumn twoside authoryear sample short xelatex lualatex dvips "${classes[@]}"; do
  if pdffonts "$corpus/$f.pdf" | grep -q 'Type 3'; then
    die "$f.pdf contains a Type 3 font"
  fi
done

# --- Documents made by other producers -------------------------------------

# LibreOffice Writer's PDF export of a Flat ODT document with a linked SVG
# figure. A private profile keeps the user's settings out of the result.
mkdir -p "$work/libreoffice"
cp "$src/libreoffice.fodt" "$src/libreoffice-figure.svg" "$work/libreoffice/"
soffice -env:UserInstallation="file://$work/libreoffice/profile" --headless \
  --convert-to pdf --outdir "$work/libreoffice" "$work/libreoffice/libreoffice.fodt" \
  >"$work/libreoffice/soffice.out" 2>&1 || die "soffice failed on libreoffice.fodt"
# The export stamps the current time, a random document ID and a checksum
# that covers the time. They are overwritten in place with strings of the
# same length (the ID and checksum become a hash of the rest of the file), so
# no offset changes.
python3 - "$work/libreoffice/libreoffice.pdf" <<'PY'
import hashlib, re, sys
path = sys.argv[1]
data = open(path, "rb").read()
data, dates = re.subn(rb"(/(?:Creation|Mod)Date\(D:)\d{14}", rb"\g<1>20230312000000", data)
id_pattern = rb"(/ID \[ ?<)[0-9A-F]{32}(>\s*<)[0-9A-F]{32}(>)"
sum_pattern = rb"(/DocChecksum /)[0-9A-F]{32}"
if dates == 0 or not re.search(id_pattern, data):
    sys.exit("libreoffice.pdf: creation date or document ID not found")
zero = b"0" * 32
blank = re.sub(sum_pattern, rb"\g<1>" + zero, re.sub(id_pattern, rb"\g<1>" + zero + rb"\g<2>" + zero + rb"\g<3>", data))
digest = hashlib.md5(blank).hexdigest().upper().encode()
data = re.sub(id_pattern, rb"\g<1>" + digest + rb"\g<2>" + digest + rb"\g<3>", data)
data = re.sub(sum_pattern, rb"\g<1>" + digest, data)
open(path, "wb").write(data)
PY
keep_or_committed "$work/libreoffice/libreoffice.pdf"

# Typst, through the compiler of an npm package (works offline from the npm
# cache). Fonts are the ones bundled with the compiler; the creation date is
# fixed by the timestamp passed to the PDF export.
typst_version=0.7.0
node_dir=$work/node
if [ ! -f "$node_dir/node_modules/@myriaddreamin/typst-ts-node-compiler/package.json" ] ||
  ! grep -q "\"version\": \"$typst_version\"" \
    "$node_dir/node_modules/@myriaddreamin/typst-ts-node-compiler/package.json"; then
  mkdir -p "$node_dir"
  (cd "$node_dir" && npm install --no-audit --no-fund --no-save \
    "@myriaddreamin/typst-ts-node-compiler@$typst_version" >"$node_dir/npm.out" 2>&1) ||
    die "npm could not install the Typst compiler (see $node_dir/npm.out)"
fi
mkdir -p "$work/typst"
cp "$src/typst.typ" "$src/typst.yml" "$work/typst/"
NODE_PATH=$node_dir/node_modules node "$corpus/typst-pdf.cjs" \
  "$work/typst" "$work/typst/typst.typ" "$work/typst/typst.pdf" "$SOURCE_DATE_EPOCH" ||
  die "Typst failed on typst.typ"
keep_or_committed "$work/typst/typst.pdf"

# Two-column articles that show many words broken at line ends (IEEEtran and
# acmart discourage hyphenation, so their papers have only a few).
for f in twocolumn twoside revtex elsarticle; do
  hyphens=$(pdftotext -raw "$corpus/$f.pdf" - | grep -c '[a-z]-$' || true)
  [ "$hyphens" -ge 20 ] || die "$f.pdf has only $hyphens hyphenated line ends"
done

# --- Rewritten variants ----------------------------------------------------

mkdir -p "$work/qpdf"
qpdf --deterministic-id --object-streams=generate \
  "$corpus/article.pdf" "$work/qpdf/article-objstm.pdf"
keep "$work/qpdf/article-objstm.pdf"

qpdf --deterministic-id --linearize --object-streams=disable \
  "$corpus/twocolumn.pdf" "$work/qpdf/twocolumn-linearized.pdf"
keep "$work/qpdf/twocolumn-linearized.pdf"

# encrypt REVISION LABEL USER-PASSWORD SUFFIX KEY-LENGTH ENCRYPT-ARGS...
# Copies with an empty user password forbid text extraction, as "protected"
# files in the wild do. The RC4 copies are written without object streams,
# like the older files that use those revisions; the AES copies keep them.
# A document ID cannot be derived from the content of an encrypted file, so
# a static one is used; the static IV makes the AES-128 copies reproducible.
encrypt() {
  local rev=$1 label=$2 user=$3 suffix=$4 layout=preserve
  shift 4
  local name=short-r$rev-$label$suffix.pdf shown restrict=()
  local out=$work/qpdf/$name old=$corpus/$name
  [ -n "$user" ] || restrict=(--extract=n)
  [ "$rev" -ge 4 ] || layout=disable
  qpdf --static-id --static-aes-iv --allow-weak-crypto --object-streams=$layout \
    --encrypt "$user" owner "$@" "${restrict[@]}" -- "$corpus/short.pdf" "$out"
  shown=$(qpdf --show-encryption --password=owner "$out")
  grep -q "^R = $rev\$" <<<"$shown" || die "$out: expected security handler revision $rev"
  # AES-256 key salts are random, so a rebuild never repeats the bytes of
  # those copies: keep the committed file when it has the same encryption
  # settings and decrypts to the same PDF.
  if [ "$rev" -eq 6 ] && [ -f "$old" ] &&
    [ "$shown" = "$(qpdf --show-encryption --password=owner "$old")" ] &&
    cmp -s <(qpdf --password=owner --decrypt --deterministic-id "$old" -) \
      <(qpdf --password=owner --decrypt --deterministic-id "$out" -); then
    cp "$old" "$out"
  fi
  keep "$out"
}
for pw in "" secret; do
  suffix=${pw:+-$pw}
  encrypt 2 rc4-40 "$pw" "$suffix" 40
  encrypt 3 rc4-128 "$pw" "$suffix" 128 --use-aes=n
  encrypt 4 aes-128 "$pw" "$suffix" 128 --use-aes=y
  encrypt 6 aes-256 "$pw" "$suffix" 256
done

# --- Image-only pages --------------------------------------------------------

# Three pages of the article rasterised at a scanner-like resolution and put
# back together with one full-page image per page and no text.
mkdir -p "$work/scan"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=jpeggray -r100 -dJPEGQ=55 \
  -dTextAlphaBits=4 -dGraphicsAlphaBits=4 -dFirstPage=1 -dLastPage=3 \
  -sOutputFile="$work/scan/page-%d.jpg" "$corpus/article.pdf"
img2pdf --engine internal --pagesize A4 \
  --creationdate 2023-03-12T00:00:00 --moddate 2023-03-12T00:00:00 \
  -o "$work/scan/scanned.pdf" "$work/scan"/page-1.jpg "$work/scan"/page-2.jpg "$work/scan"/page-3.jpg
keep "$work/scan/scanned.pdf"

# The article with only its second page replaced by the scanned image.
qpdf --deterministic-id --empty --pages \
  "$corpus/article.pdf" 1 "$corpus/scanned.pdf" 2 "$corpus/article.pdf" 3 -- \
  "$work/scan/mixed.pdf"
keep "$work/scan/mixed.pdf"

[ -z "$(pdftotext "$corpus/scanned.pdf" - | tr -d '[:space:]')" ] || die "scanned.pdf has text"

# --- Checks --------------------------------------------------------------------

failed=0
printf '%-34s %6s %9s\n' file pages bytes
for name in "${produced[@]}"; do
  file=$corpus/$name
  pw=()
  if [[ $name == *-secret.pdf ]]; then
    pw=(--password=secret)
    # The user password must really be needed.
    if qpdf --check "$file" >/dev/null 2>&1; then
      echo "build.sh: $name opens without its password" >&2
      failed=1
    fi
  fi
  if ! qpdf "${pw[@]}" --check "$file" >"$work/check.out" 2>&1; then
    cat "$work/check.out" >&2
    echo "build.sh: qpdf --check failed on $name" >&2
    failed=1
    continue
  fi
  printf '%-34s %6s %9s\n' "$name" "$(qpdf "${pw[@]}" --show-npages "$file")" "$(stat -c %s "$file")"
done
[ "$failed" -eq 0 ] || die "some checks failed"
echo "total: $(du -cb "${produced[@]/#/$corpus/}" | tail -n 1 | cut -f1) bytes in ${#produced[@]} files"
