// The expected column of web_origins.tsv comes from Node's URL class, a WHATWG URL parser
// written independently of ours.
//   node whatwg_origins.js print < urls.txt     prints a table row for each address
//   node whatwg_origins.js check web_origins.tsv exits 1 when Node disagrees with a row
'use strict';
const fs = require('fs');

const DEFAULT_PORT = { 'http:': 80, 'https:': 443 };

// "host<TAB>port" as the client's table writes it; "-<TAB>-" for an invalid address.
function origin(input) {
    let url;
    try {
        url = new URL(input);
    } catch (e) {
        return '-\t-';
    }
    if (!(url.protocol in DEFAULT_PORT)) {
        throw new Error(`not a web address: ${input}`);
    }
    const port = url.port === '' ? DEFAULT_PORT[url.protocol] : Number(url.port);
    return `${url.hostname}\t${port}`;
}

function rows(text) {
    return text.split('\n').filter((l) => l !== '' && !l.startsWith('#')).map((l) => l.split('\t'));
}

const [mode, file] = process.argv.slice(2);
if (mode === 'print') {
    for (const line of fs.readFileSync(0, 'utf8').split('\n').filter((l) => l !== '')) {
        console.log(`${line}\t${origin(line)}\t`);
    }
} else if (mode === 'check') {
    let bad = 0;
    const table = rows(fs.readFileSync(file, 'utf8'));
    for (const [input, host, port] of table) {
        const got = origin(input);
        if (got !== `${host}\t${port}`) {
            console.log(`MISMATCH ${JSON.stringify(input)}: table ${host} ${port}, Node ${got}`);
            ++bad;
        }
    }
    console.log(`${table.length} rows checked, ${bad} differ`);
    process.exit(bad === 0 && table.length > 0 ? 0 : 1);
} else {
    console.error('usage: whatwg_origins.js print|check [table]');
    process.exit(2);
}
