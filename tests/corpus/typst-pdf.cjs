// Compiles a Typst document to PDF with the compiler of the npm package
// @myriaddreamin/typst-ts-node-compiler (found through NODE_PATH).
//   node typst-pdf.cjs WORKSPACE MAIN.typ OUT.pdf CREATION-TIMESTAMP
"use strict";
const fs = require("fs");
const { NodeCompiler } = require("@myriaddreamin/typst-ts-node-compiler");

const [workspace, main, out, timestamp] = process.argv.slice(2);
const compiler = NodeCompiler.create({ workspace });
const compiled = compiler.compile({ mainFilePath: main });
if (!compiled.result) {
  const diagnostics = compiler.fetchDiagnostics(compiled.takeDiagnostics());
  console.error(JSON.stringify(diagnostics, null, 1));
  process.exit(1);
}
const pdf = compiler.pdf(compiled.result, { creationTimestamp: Number(timestamp) });
fs.writeFileSync(out, pdf);
