// The page: its controls, and the runs of vxpack and vxinfo behind them.
// Each run is a new instance of the module (vxpack.js), with the program's
// name, its words and its files (files.js), as a process would be: what it
// says and writes is the command line's. Questions about the programs' rules
// (the flag byte of some words, the name of an object file) go to the
// module too, so the page holds none of them.
'use strict';

// The keywords, in the order they follow the name: lib first, where it
// counts, then the others in the usage screen's order.
const kKeywordOrder = ['lib', 'vx', 'start', 'end'];
const kStandardOutput = 1;

const element = (id) => document.getElementById(id);

// The instance that answers the page's questions; each run gets one of its
// own.
let questions;

async function newInstance(program, files) {
  const instance = await createVxpackModule({
    thisProgram: program,
    files: files || new PageFiles(),
    writeStream: () => {},
    answer: () => {},
    shellProgram: () => {},
  });
  return instance;
}

// Runs `program` with `words` over `files`: its status and what it wrote
// on each stream, in order, as [stream, bytes] pairs.
async function run(program, words, files, before) {
  const instance = await newInstance(program, files);
  const streams = [];
  instance.writeStream = (stream, bytes) => streams.push([stream, bytes]);
  if (before) before(instance);
  const status = instance.callMain(words);
  return {status, streams};
}

function textOf(streams, which) {
  const chosen = streams.filter(([stream]) => which === undefined || stream === which);
  const length = chosen.reduce((sum, [, bytes]) => sum + bytes.length, 0);
  const all = new Uint8Array(length);
  let at = 0;
  for (const [, bytes] of chosen) {
    all.set(bytes, at);
    at += bytes.length;
  }
  return new TextDecoder().decode(all);
}

// The answer the module gives to `question`, as bytes, or undefined.
function ask(question, ...texts) {
  let answer;
  questions.answer = (bytes) => (answer = bytes);
  questions.ccall(question, null, texts.map(() => 'string'), texts);
  return answer;
}

function keyOfBytes(bytes) {
  return String.fromCharCode(...bytes);
}

function shownName(bytes) {
  return new TextDecoder().decode(bytes);
}

// --- Pack -------------------------------------------------------------------

// The object chosen: its file's name and bytes.
let chosenObject;
let offeredDownload;
let packs = 0;

// The words after the name for a set of keywords.
function keywordWords(keywords) {
  return kKeywordOrder.filter((keyword) => keywords.has(keyword));
}

function chosenKeywords() {
  return new Set(kKeywordOrder.filter((keyword) => element(keyword).checked));
}

function flagByteOf(words) {
  const [second = '', third = '', fourth = ''] = words;
  return questions.ccall(
      'vxpack_web_flag_byte', 'number', ['string', 'string', 'string'], [second, third, fourth]);
}

// Marks each keyword that changes nothing with the others as they are
// chosen: with lib, all the others.
function showKeywordEffects() {
  const keywords = chosenKeywords();
  for (const keyword of kKeywordOrder) {
    const withIt = new Set(keywords).add(keyword);
    const without = new Set(keywords);
    without.delete(keyword);
    const effect = flagByteOf(keywordWords(withIt)) !== flagByteOf(keywordWords(without));
    element(`${keyword}-effect`).textContent = effect ? '' : '(no effect as chosen)';
  }
}

function showNameFits() {
  const fits = questions.ccall('vxpack_web_name_fits', 'number', ['string'], [element('name').value]);
  element('name').setAttribute('aria-invalid', fits ? 'false' : 'true');
}

function withdrawDownload() {
  const link = element('download');
  link.hidden = true;
  link.removeAttribute('href');
  link.removeAttribute('download');
  if (offeredDownload) URL.revokeObjectURL(offeredDownload);
  offeredDownload = undefined;
}

function offerDownload(link, fileName, bytes) {
  const url = URL.createObjectURL(new Blob([bytes], {type: 'application/octet-stream'}));
  link.href = url;
  link.download = fileName;
  link.textContent = `Download ${fileName}`;
  link.hidden = false;
  return url;
}

// One run at a time, in the order they were asked for.
let lastRun = Promise.resolve();

// A run that could not be made at all (the browser refused the module) says
// so where its lines would stand.
function inTurn(work, shownIn) {
  const guarded = () => work().catch((error) => {
    element(shownIn).textContent = `The page could not run the program: ${error}\n`;
  });
  lastRun = lastRun.then(guarded);
  return lastRun;
}

function pack() {
  return inTurn(packNow, 'lines');
}

async function packNow() {
  withdrawDownload();
  if (!chosenObject) {
    element('lines').textContent = 'Choose an object file first.\n';
    document.body.dataset.packs = String(++packs);
    return;
  }
  const name = element('name').value;
  const words = keywordWords(chosenKeywords());
  const files = new PageFiles();
  const objectFile = ask('vxpack_web_object_file', name);
  if (objectFile) files.put(keyOfBytes(objectFile), chosenObject.bytes);

  const result = await run('vxpack', [name, ...words], files);
  element('lines').textContent = textOf(result.streams);
  const written = [...files.written];
  if (result.status === 0 && written.length === 1) {
    offeredDownload = offerDownload(element('download'), shownName(bytesOfKey(written[0])),
                                    files.get(written[0]));
    performance.mark('download-offered');
    if (performance.getEntriesByName('object-chosen').length > 0) {
      performance.measure('choose-to-download', 'object-chosen', 'download-offered');
    }
  }
  document.body.dataset.packs = String(++packs);
}

// Takes an object as the one to pack, named after its file unless a name is
// given, and packs it.
function takeObject(fileName, bytes, name = fileName.replace(/\.[^.]*$/, '')) {
  chosenObject = {fileName, bytes};
  element('name').value = name;
  element('object-chosen').textContent = `Chosen: ${fileName}, ${bytes.length} bytes.`;
  showNameFits();
  return pack();
}

async function chooseObjectFile(file) {
  performance.clearMarks();
  performance.clearMeasures();
  performance.mark('object-chosen');
  await takeObject(file.name, new Uint8Array(await file.arrayBuffer()));
}

// --- Check ------------------------------------------------------------------

let checks = 0;
const offeredObjects = [];

// Lists one program of the file checked; an object vxinfo wrote is offered
// with the first program it was written for, the one listed first.
function listProgram(program, files, offered) {
  const item = document.createElement('li');
  const name = shownName(program.name);
  const keywords = shownName(program.keywords);
  const title = document.createElement('span');
  title.textContent = keywords ? `${name}, keywords ${keywords}` : `${name}, no keywords`;
  item.append(title);

  const object = program.objectFile && files.written.has(program.objectFile) &&
      !offered.has(program.objectFile) ? files.get(program.objectFile) : undefined;
  if (object) {
    offered.add(program.objectFile);
    const objectName = shownName(bytesOfKey(program.objectFile));
    const link = document.createElement('a');
    item.append(' ');
    offeredObjects.push(offerDownload(link, objectName, object));
    item.append(link);
    const carry = document.createElement('button');
    carry.type = 'button';
    carry.textContent = `Pack ${name} again`;
    carry.addEventListener('click', () => {
      for (const keyword of kKeywordOrder) element(keyword).checked = false;
      for (const keyword of keywords.split(' ').filter(Boolean)) element(keyword).checked = true;
      showKeywordEffects();
      element('pack-heading').focus();
      takeObject(objectName, object, name);
    });
    item.append(' ', carry);
  } else {
    item.append(' (not extracted)');
  }
  element('programs').append(item);
}

function check(file) {
  return inTurn(() => checkNow(file), 'report');
}

async function checkNow(file) {
  const fileName = file.name;
  const bytes = new Uint8Array(await file.arrayBuffer());
  element('group-file-chosen').textContent = `Chosen: ${fileName}, ${bytes.length} bytes.`;
  const key = keyOf(fileName);
  // "--": a file whose name starts with "-" is still a file.
  const reportFiles = new PageFiles();
  reportFiles.put(key, bytes);
  const report = await run('vxinfo', ['--', fileName], reportFiles);
  element('report').textContent = textOf(report.streams, kStandardOutput);

  const extractFiles = new PageFiles();
  extractFiles.put(key, bytes);
  const programs = [];
  const extraction = await run('vxinfo', ['-x', '--', fileName], extractFiles, (instance) => {
    instance.shellProgram = (program) => programs.push(program);
    instance.ccall('vxpack_web_shell_programs', null, ['string'], [fileName]);
  });
  while (offeredObjects.length > 0) URL.revokeObjectURL(offeredObjects.pop());
  element('programs').replaceChildren();
  const offered = new Set();
  for (const program of programs) listProgram(program, extractFiles, offered);
  if (programs.length === 0) element('programs').textContent = 'None.';
  element('extract-lines').textContent = textOf(
      extraction.streams.filter(([stream]) => stream !== kStandardOutput));
  document.body.dataset.checks = String(++checks);
}

// --- The controls -----------------------------------------------------------

// A file dropped on a part is taken there; one dropped anywhere else is
// refused, rather than opened in place of the page.
function refuseStrayDrops() {
  for (const kind of ['dragover', 'drop']) {
    document.addEventListener(kind, (event) => event.preventDefault());
  }
}

function acceptDrops(part, take) {
  part.addEventListener('dragover', (event) => {
    event.preventDefault();
    part.classList.add('dropping');
  });
  part.addEventListener('dragleave', () => part.classList.remove('dropping'));
  part.addEventListener('drop', (event) => {
    event.preventDefault();
    part.classList.remove('dropping');
    event.stopPropagation();
    const file = event.dataTransfer.files[0];
    if (file) take(file);
  });
}

async function start() {
  try {
    questions = await newInstance('questions');
  } catch (error) {
    element('lines').textContent = `This browser cannot run the page's program: ${error}\n`;
    return;
  }
  element('object').addEventListener('change', (event) => {
    const file = event.target.files[0];
    if (file) chooseObjectFile(file);
  });
  element('group-file').addEventListener('change', (event) => {
    const file = event.target.files[0];
    if (file) check(file);
  });
  refuseStrayDrops();
  acceptDrops(element('pack-part'), chooseObjectFile);
  acceptDrops(element('check-part'), check);
  element('pack').addEventListener('click', pack);
  element('name').addEventListener('input', () => {
    withdrawDownload();
    showNameFits();
  });
  for (const keyword of kKeywordOrder) {
    element(keyword).addEventListener('change', () => {
      withdrawDownload();
      showKeywordEffects();
    });
  }
  showKeywordEffects();
  showNameFits();
  document.body.dataset.ready = 'true';
}

start();
