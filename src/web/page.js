// The page: its controls, and the runs of vxpack and vxinfo behind them.
// Each run is a new instance of the module (vxpack.js), with the program's
// name, its words and its files (files.js), as a process would be: what it
// says and writes is the command line's. Questions about the programs' rules
// (the flag byte of some words and its meaning, the name of an object file,
// whether vxpack takes a name, what a link file or an object is) go to the
// module too, so the page holds none of them: the page's own words on them
// come from the module as well.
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

// What the module gives to `question` about `texts`: the number it returns
// and the bytes it answers (undefined for none).
function askOf(question, ...texts) {
  let answer;
  questions.answer = (bytes) => (answer = answer ? joined(answer, bytes) : bytes);
  const result = questions.ccall(question, 'number', texts.map(() => 'string'), texts);
  return {result, answer};
}

// The bytes the module answers to `question`, or undefined.
function ask(question, ...texts) {
  return askOf(question, ...texts).answer;
}

// The text it answers: empty for none.
function told(question, ...texts) {
  return shownName(ask(question, ...texts) || new Uint8Array(0));
}

// Asks about files: `question` of `path`, with `files` as the module's.
function askAbout(files, question, path) {
  questions.files = files;
  try {
    return askOf(question, path);
  } finally {
    questions.files = new PageFiles();
  }
}

function joined(first, second) {
  const all = new Uint8Array(first.length + second.length);
  all.set(first);
  all.set(second, first.length);
  return all;
}

function keyOfBytes(bytes) {
  return String.fromCharCode(...bytes);
}

function shownName(bytes) {
  return new TextDecoder().decode(bytes);
}

// What the module's numbers stand for (web/page_words.h).
const kNameProblems = ['none', 'empty', 'blank', 'nothing-after-directory', 'length'];
const kObjectKinds = ['program', 'link-file', 'other-format'];
const kVerdicts = ['sound', 'damaged', 'not-for-ti85'];

// A file the user gave, read anew each time it is used: the browser may have
// a newer version of it than the one first read, or may refuse to read it
// again once it has changed (then undefined).
async function readAnew(file) {
  try {
    return new Uint8Array(await file.arrayBuffer());
  } catch (error) {
    return undefined;
  }
}

function cannotReadAgain(file) {
  return `The browser cannot read ${file.name} again: it has changed or moved since it was ` +
      'chosen. Choose it again.';
}

// The chosen file's bytes, read anew; undefined, with the verdict that says
// why, where none is chosen or it cannot be read again.
async function readChosen(file, verdictId, nothingChosen) {
  const bytes = file ? await readAnew(file) : undefined;
  if (!bytes) showVerdict(verdictId, 'refused', file ? cannotReadAgain(file) : nothingChosen);
  return bytes;
}

// Shows the page's line on a run, in words: `kind` names it for the style
// and for anyone who automates the page.
function showVerdict(id, kind, text) {
  const line = element(id);
  line.dataset.kind = kind;
  line.textContent = text;
}

// Puts `file` into a file input, where the browser lets a page do so, so
// that the input shows the file the page holds.
function showInInput(input, file) {
  try {
    const transfer = new DataTransfer();
    if (file) transfer.items.add(file);
    input.files = transfer.files;
  } catch (error) {
    input.value = '';
  }
}

// Choosing a file again, the same one included, is a new choice: the input
// is emptied as it opens, and given back the file held should the choice be
// cancelled.
function chooseAnewEachTime(input, held) {
  input.addEventListener('click', () => (input.value = ''));
  input.addEventListener('cancel', () => showInInput(input, held()));
}

// --- Pack -------------------------------------------------------------------

// The object to pack: the file it comes from, read anew at each run, and
// how it came ("Chosen", "Dropped", ...).
let objectFile;
let objectCame = '';
let offeredDownload;
let packs = 0;
// Whether the name is the student's to be marked: once typed into, or once
// a run has taken it.
let nameTaken = false;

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
// chosen (with lib, all the others), and says what the shell makes of the
// boxes ticked.
function showKeywordEffects() {
  const keywords = chosenKeywords();
  for (const keyword of kKeywordOrder) {
    const withIt = new Set(keywords).add(keyword);
    const without = new Set(keywords);
    without.delete(keyword);
    const effect = flagByteOf(keywordWords(withIt)) !== flagByteOf(keywordWords(without));
    element(`${keyword}-effect`).textContent = effect ? '' : '(no effect as chosen)';
  }
  const words = keywordWords(keywords);
  const [second = '', third = '', fourth = ''] = words;
  const meaning = told('vxpack_web_flag_meaning', second, third, fourth);
  element('keyword-meaning').textContent =
      `${words.length > 0 ? words.join(' ') : 'None'}: ${meaning}.`;
}

// What the module makes of the name as it stands: {problem, reason}. The
// field is marked, and the reason shown, once the name is the student's.
function showNameProblem() {
  const {result, answer} = askOf('vxpack_web_name_problem', element('name').value);
  const problem = kNameProblems[result];
  const reason = answer ? shownName(answer) : '';
  if (nameTaken) {
    element('name').setAttribute('aria-invalid', problem === 'none' ? 'false' : 'true');
    const line = element('name-reason');
    line.textContent = reason;
    line.classList.toggle('note', problem === 'none');
  }
  return {problem, reason};
}

function withdrawDownload() {
  const link = element('download');
  link.hidden = true;
  link.removeAttribute('href');
  link.removeAttribute('download');
  if (offeredDownload) URL.revokeObjectURL(offeredDownload);
  offeredDownload = undefined;
  for (const offer of element('pack-actions').querySelectorAll('button')) offer.remove();
}

function offerDownload(link, fileName, bytes, label = `Download ${fileName}`) {
  const url = URL.createObjectURL(new Blob([bytes], {type: 'application/octet-stream'}));
  link.href = url;
  link.download = fileName;
  link.textContent = label;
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

// Any change to the form leaves the last run's result for another form:
// it goes, and the page asks for a new run.
function formChanged() {
  withdrawDownload();
  if (!objectFile) return;
  element('lines').textContent = '';
  showVerdict('pack-verdict', 'changed',
              'Changed since the last run: press Pack to pack the object as the form now stands.');
}

function showObjectHint(length) {
  element('object-chosen').textContent = `${objectCame}: ${objectFile.name}, ${length} bytes.`;
}

function packed() {
  document.body.dataset.packs = String(++packs);
}

async function packNow() {
  withdrawDownload();
  element('lines').textContent = '';
  const bytes = await readChosen(objectFile, 'pack-verdict', 'Choose an object file first.');
  if (!bytes) {
    packed();
    return;
  }
  showObjectHint(bytes.length);
  nameTaken = true;
  const {problem, reason} = showNameProblem();
  // Names no command can give vxpack: the page does not run it for them.
  if (problem === 'empty' || problem === 'blank') {
    showVerdict('pack-verdict', 'refused', `Not packed: ${reason}`);
    packed();
    return;
  }
  const name = element('name').value;
  const words = keywordWords(chosenKeywords());
  const files = new PageFiles();
  const objectPath = ask('vxpack_web_object_file', name);
  if (objectPath) files.put(keyOfBytes(objectPath), bytes);

  const result = await run('vxpack', [name, ...words], files);
  element('lines').textContent = textOf(result.streams);
  const written = [...files.written];
  if (result.status === 0 && written.length === 1) {
    offerPacked(files, shownName(bytesOfKey(written[0])));
  } else if (problem !== 'none') {
    showVerdict('pack-verdict', 'refused', `Not packed: ${reason}`);
  } else {
    showVerdict('pack-verdict', 'refused',
                'Not packed: vxpack refuses this object, as its lines below say. Choose the ' +
                    'object file your assembler made, or assemble the program again.');
  }
  packed();
}

// Offers the group file vxpack wrote at `path`, under its variable's name,
// with a warning where the object packed is another kind of file.
function offerPacked(files, path) {
  const fileName = told('vxpack_web_download_name', path);
  const {result, answer} = askAbout(files, 'vxpack_web_packed_format', path);
  const kind = kObjectKinds[result];
  const bytes = files.get(keyOf(path));
  if (kind === 'program') {
    showVerdict('pack-verdict', 'packed',
                `Packed: ${fileName}, ${bytes.length} bytes, ready to send. Download it below.`);
    offeredDownload = offerDownload(element('download'), fileName, bytes);
  } else {
    const what = shownName(answer);
    showVerdict('pack-verdict', 'warning',
                `Warning: ${objectFile.name} is ${what}, not an assembled program. Sent to a ` +
                    'calculator, its bytes would run as machine code. Choose the object file ' +
                    `your assembler made; ${fileName} is offered all the same.`);
    offeredDownload =
        offerDownload(element('download'), fileName, bytes, `Download ${fileName} anyway`);
    if (kind === 'link-file') offerCheckInstead(objectFile);
  }
  performance.mark('download-offered');
  if (performance.getEntriesByName('object-chosen').length > 0) {
    performance.measure('choose-to-download', 'object-chosen', 'download-offered');
  }
}

// A link file given to Pack is most likely one to check.
function offerCheckInstead(file) {
  const button = document.createElement('button');
  button.type = 'button';
  button.textContent = `Check ${file.name} instead`;
  button.addEventListener('click', () => {
    element('check-heading').focus();
    takeLinkFile(file, 'Taken from Pack');
  });
  element('pack-actions').append(' ', button);
}

// Takes `file` as the object to pack, named after it unless a name is
// given, and packs it.
function takeObject(file, came, name = file.name.replace(/\.[^.]*$/, '')) {
  objectFile = file;
  objectCame = came;
  showInInput(element('object'), file);
  element('name').value = name;
  return pack();
}

function chooseObjectFile(file, came = 'Chosen') {
  performance.clearMarks();
  performance.clearMeasures();
  performance.mark('object-chosen');
  return takeObject(file, came);
}

// --- Check ------------------------------------------------------------------

// The link file to check: the file it comes from, read anew at each check.
let checkFile;
let checkCame = '';
let checks = 0;
const offeredObjects = [];

function checked() {
  document.body.dataset.checks = String(++checks);
}

function takeLinkFile(file, came) {
  checkFile = file;
  checkCame = came;
  showInInput(element('group-file'), file);
  return check();
}

// A button that takes a program's object over to Pack, with its name and
// keywords, and packs it.
function carryButton(name, keywords, objectName, object) {
  const carry = document.createElement('button');
  carry.type = 'button';
  carry.textContent = `Pack ${name} again`;
  carry.addEventListener('click', () => {
    for (const keyword of kKeywordOrder) element(keyword).checked = false;
    for (const keyword of keywords.split(' ').filter(Boolean)) element(keyword).checked = true;
    showKeywordEffects();
    element('pack-heading').focus();
    takeObject(new File([object], objectName), `Taken from ${checkFile.name}`, name);
  });
  return carry;
}

function offerObject(item, name, keywords, objectName, object) {
  const link = document.createElement('a');
  offeredObjects.push(offerDownload(link, objectName, object));
  item.append(' ', link, ' ', carryButton(name, keywords, objectName, object));
}

// Lists one program of the file checked. An object `vxinfo -x` wrote is
// offered with its program; one that only `vxinfo -x --force` writes,
// behind a button.
function listProgram(program, extraction, forced) {
  const item = document.createElement('li');
  const name = shownName(program.name);
  const keywords = shownName(program.keywords);
  const title = document.createElement('span');
  title.textContent = keywords ? `${name}, keywords ${keywords}` : `${name}, no keywords`;
  item.append(title);
  if (program.extracted) {
    const objectName = shownName(bytesOfKey(program.objectFile));
    offerObject(item, name, keywords, objectName, extraction.get(program.objectFile));
  } else if (program.forced) {
    const objectName = shownName(bytesOfKey(program.forcedFile));
    item.append(' (not extracted as it stands; ');
    const anyway = document.createElement('button');
    anyway.type = 'button';
    anyway.textContent = `Extract ${name} anyway`;
    anyway.addEventListener('click', () => {
      item.replaceChildren(title, ' (extracted anyway: check it before you send it)');
      offerObject(item, name, keywords, objectName, forced.get(program.forcedFile));
      item.querySelector('a').focus();
    });
    item.append(anyway, ' does what vxinfo\'s --force does)');
  } else if (!program.forcedFile) {
    item.append(' (not extracted: its name cannot be a file name, so no object is offered)');
  } else {
    item.append(' (not extracted)');
  }
  element('programs').append(item);
}

function check() {
  return inTurn(checkNow, 'report');
}

function clearCheck() {
  element('report').textContent = '';
  element('programs').replaceChildren();
  element('extract-lines').textContent = '';
  while (offeredObjects.length > 0) URL.revokeObjectURL(offeredObjects.pop());
}

// Runs vxinfo with `words` before the file's name over a copy of it; the
// run, its files, and the shell programs the module finds in it.
async function runVxinfo(words, fileName, bytes) {
  const files = new PageFiles();
  files.put(keyOf(fileName), bytes);
  const programs = [];
  // "--": a file whose name starts with "-" is still a file.
  const result = await run('vxinfo', [...words, '--', fileName], files, (instance) => {
    instance.shellProgram = (program) => programs.push(program);
    instance.ccall('vxpack_web_shell_programs', null, ['string', 'number'],
                   [fileName, words.includes('-f') ? 1 : 0]);
  });
  return {result, files, programs};
}

async function checkNow() {
  clearCheck();
  const bytes = await readChosen(checkFile, 'check-verdict', 'Choose a link file first.');
  if (!bytes) {
    checked();
    return;
  }
  const fileName = checkFile.name;
  element('group-file-chosen').textContent = `${checkCame}: ${fileName}, ${bytes.length} bytes.`;
  const report = await runVxinfo([], fileName, bytes);
  const reportFiles = new PageFiles();
  reportFiles.put(keyOf(fileName), bytes);
  const {result, answer} = askAbout(reportFiles, 'vxpack_web_verdict', fileName);
  showVerdict('check-verdict', kVerdicts[result], shownName(answer));
  element('report').textContent = textOf(report.result.streams, kStandardOutput);

  const extraction = await runVxinfo(['-x'], fileName, bytes);
  const forced = await runVxinfo(['-x', '-f'], fileName, bytes);
  // Both runs list every shell program, in the same order; each names the
  // object it writes for it, if any.
  extraction.programs.forEach((program, at) => {
    const key = program.objectFile;
    program.extracted = Boolean(key) && extraction.files.written.has(key);
    program.forcedFile = forced.programs[at].objectFile;
    program.forced = !program.extracted && Boolean(program.forcedFile) &&
                     forced.files.written.has(program.forcedFile);
    listProgram(program, extraction.files, forced.files);
  });
  if (extraction.programs.length === 0) element('programs').textContent = 'None.';
  element('extract-lines').textContent = textOf(
      extraction.result.streams.filter(([stream]) => stream !== kStandardOutput));
  checked();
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
    const files = event.dataTransfer.files;
    if (files.length === 0) return;
    take(files[0], files.length === 1 ? 'Dropped' :
                                        `Dropped ${files.length} files, of which the page takes ` +
                        'the first');
  });
}

// Served from a web site, the page can be installed, and opens with no
// network: its manifest and its service worker. Opened from the file
// system it is already on the computer, and the browser allows neither.
function offerInstalling() {
  if (location.protocol !== 'https:' && location.protocol !== 'http:') return;
  const manifest = document.createElement('link');
  manifest.rel = 'manifest';
  manifest.href = 'manifest.webmanifest';
  document.head.append(manifest);
  if ('serviceWorker' in navigator) {
    navigator.serviceWorker.register('service-worker.js').catch(() => {});
  }
}

async function start() {
  try {
    questions = await newInstance('questions');
  } catch (error) {
    element('lines').textContent = `This browser cannot run the page's program: ${error}\n`;
    return;
  }
  const object = element('object');
  object.addEventListener('change', () => {
    const file = object.files[0];
    if (file) chooseObjectFile(file);
  });
  chooseAnewEachTime(object, () => objectFile);
  const groupFile = element('group-file');
  groupFile.addEventListener('change', () => {
    const file = groupFile.files[0];
    if (file) takeLinkFile(file, 'Chosen');
  });
  chooseAnewEachTime(groupFile, () => checkFile);
  refuseStrayDrops();
  acceptDrops(element('pack-part'), chooseObjectFile);
  acceptDrops(element('check-part'), takeLinkFile);
  element('pack').addEventListener('click', pack);
  element('check').addEventListener('click', check);
  const name = element('name');
  name.addEventListener('input', () => {
    nameTaken = true;
    showNameProblem();
    formChanged();
  });
  name.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' || event.isComposing) return;
    event.preventDefault();
    pack();
  });
  for (const keyword of kKeywordOrder) {
    element(keyword).addEventListener('change', () => {
      showKeywordEffects();
      formChanged();
    });
  }
  showKeywordEffects();
  offerInstalling();
  document.body.dataset.ready = 'true';
}

start();
