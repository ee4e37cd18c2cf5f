#!/usr/bin/env node
// Compiles each given .typ file (or standard input when none is given) with the Typst compiler
// and prints one line per file: "<file>: ok" or "<file>: <first error diagnostic>". Exits 1 when
// any file fails to compile, 2 when the compiler is not installed (run scripts/node-deps.sh).
// One process serves any number of files, so callers pass them all at once.
//
// No package is to be had: scrivane's output must compile with the compiler alone, as it does for
// a user without network. The package directories point where there are none, and any
// proxy-honouring download goes to a closed local port and fails, so an import fails the file.
'use strict';

const fs = require('fs');
const path = require('path');

process.env.XDG_DATA_HOME = path.join(__dirname, 'no-packages');
process.env.XDG_CACHE_HOME = path.join(__dirname, 'no-packages');
for (const name of ['HTTPS_PROXY', 'HTTP_PROXY', 'ALL_PROXY', 'https_proxy', 'http_proxy', 'all_proxy']) {
  process.env[name] = 'http://127.0.0.1:9';
}
delete process.env.NO_PROXY;
delete process.env.no_proxy;

let NodeCompiler;
try {
  ({ NodeCompiler } = require('@myriaddreamin/typst-ts-node-compiler'));
} catch (err) {
  console.error('typst-check: the Typst compiler is not installed (scripts/node-deps.sh)');
  process.exit(2);
}

// The diagnostic's message with its position when the compiler gives one.
function describe(diagnostic) {
  if (typeof diagnostic !== 'object' || diagnostic === null) return String(diagnostic);
  const start = diagnostic.range && diagnostic.range.start;
  const at = start ? `:${start.line + 1}:${start.character + 1}` : '';
  const where = diagnostic.path ? `${diagnostic.path}${at}: ` : '';
  return `${where}${diagnostic.message ?? JSON.stringify(diagnostic)}`.replace(/\s+/g, ' ');
}

// Null when the source compiles, else the text of its first error.
function check(compiler, args) {
  let result;
  try {
    result = compiler.compile(args);
  } catch (err) {
    return `internal error: ${String(err.message ?? err).replace(/\s+/g, ' ')}`;
  }
  const failed = result.hasError();
  const diagnostics = result.takeDiagnostics();
  if (!failed) return null;
  const all = diagnostics ? compiler.fetchDiagnostics(diagnostics) : [];
  // Severity 1 is an error; warnings never fail a compilation.
  const first = all.find((d) => d && d.severity === 1) ?? all[0];
  return first ? describe(first) : 'error without diagnostics';
}

function main() {
  // Files are named by absolute path inside a workspace at the file system root, so any file on
  // the machine (and what it includes beside itself) is reachable.
  const compiler = NodeCompiler.create({ workspace: '/' });
  const files = process.argv.slice(2);
  const jobs = files.length
    ? files.map((file) => ({ name: file, args: { mainFilePath: path.resolve(file) } }))
    : [{ name: '-', args: { mainFileContent: fs.readFileSync(0, 'utf8') } }];
  let failures = 0;
  for (const job of jobs) {
    if (job.args.mainFilePath && !fs.existsSync(job.args.mainFilePath)) {
      console.log(`${job.name}: no such file`);
      failures += 1;
      continue;
    }
    const error = check(compiler, job.args);
    console.log(`${job.name}: ${error === null ? 'ok' : error}`);
    if (error !== null) failures += 1;
    // Each paper is a new document: keep the cache from growing across many files.
    compiler.evictCache(0);
  }
  process.exit(failures ? 1 : 0);
}

main();
