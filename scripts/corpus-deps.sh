#!/usr/bin/env bash
# Installs with apt-get what tests/corpus/build.sh needs to rebuild the PDF
# corpus: the TeX engines, classes and fonts, LibreOffice Writer, Node.js
# for the Typst compiler (which build.sh fetches from npm), Ghostscript,
# img2pdf, qpdf and the poppler tools. Not needed for building or testing scrivane itself, which
# reads the committed PDFs.
# Idempotent: packages already present are left alone; prints what it installed.
set -euo pipefail

packages=(
  # pdflatex, latex and dvips, natbib and fancyhdr
  texlive-latex-base
  # booktabs, microtype, fontspec, unicode-math
  texlive-latex-recommended
  # TikZ and pgfplots
  texlive-pictures
  # Times and Palatino (URW Type 1 fonts)
  texlive-fonts-recommended
  # engines; texlive-xetex also pulls in texlive-latex-extra
  texlive-xetex texlive-luatex
  # journal classes: IEEEtran, revtex4-2, elsarticle, llncs, acmart, aastex631
  texlive-publishers
  # sectsty; hyperxmp, totpages and environ for acmart
  texlive-latex-extra
  # Libertine, newtx and Inconsolata for acmart
  texlive-fonts-extra
  # binhex.tex for acmart's hyperxmp
  texlive-plain-generic
  # Computer Modern in T1 encoding as Type 1 (the LNCS paper)
  cm-super
  # Latin Modern (Type 1 and OpenType, with Latin Modern Math) and TeX Gyre OpenType
  lmodern fonts-lmodern fonts-texgyre
  # LibreOffice Writer and its formula module without the GUI, the
  # Liberation fonts and British English hyphenation patterns
  libreoffice-writer-nogui libreoffice-math-nogui fonts-liberation2 hyphen-en-gb
  # runs the Typst compiler of an npm package
  nodejs
  ghostscript img2pdf qpdf poppler-utils
)

# Some Node.js builds bring their own npm, which Debian's npm package would
# conflict with.
command -v npm >/dev/null || packages+=(npm)

exec "$(dirname "$0")/apt-install.sh" corpus-deps "${packages[@]}"
