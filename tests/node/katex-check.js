// Reads a JSON array of LaTeX strings on standard input and parses each with KaTeX in display
// mode. Prints one line per string that fails and exits 1 when any does.
'use strict';

const katex = require('katex');

let input = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => { input += chunk; });
process.stdin.on('end', () => {
  const strings = JSON.parse(input);
  let failed = 0;
  for (const latex of strings) {
    try {
      katex.renderToString(latex, {throwOnError: true, displayMode: true, strict: 'ignore'});
    } catch (err) {
      failed += 1;
      console.log(`${JSON.stringify(latex)}: ${err.message}`);
    }
  }
  console.log(`katex: ${strings.length - failed} parsed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
});
