#!/usr/bin/python3
"""The page in a real browser: headless Chromium driven through ChromeDriver.

Each case of the case maker's manifest (vxpack_web_cases) is given to the
page and to the command-line programs built for this machine, and what they
give must be the same: the group file's bytes and the console's lines for
Pack, vxinfo's report and the extracted objects for Check. The page is
served from 127.0.0.1 by this test, or opened from the file system.

  browser_test.py --cases DIR --vxpack PATH --vxinfo PATH --site DIR
                  [--from-file] TEST...

TEST is one of the test classes below (PackTable, CheckTable, People,
Student, Offline, Axe, Measures). The status is 77 (skipped) only where the
browser, its driver, selenium or (for Axe) axe-core is missing;
scripts/install-test-deps installs them.
"""

import argparse
import base64
import ctypes
import functools
import http.server
import itertools
import json
import os
import pathlib
import re
import shlex
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import unittest

SKIPPED = 77

# The page's words after the name, as its checkboxes give them: lib first,
# where it counts, then the others in the usage screen's order.
PAGE_KEYWORD_ORDER = ['lib', 'vx', 'start', 'end']

settings = None


def skip(why):
    print(f'skipped: {why} (scripts/install-test-deps installs it)')
    sys.exit(SKIPPED)


try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    skip('python3-selenium is not installed')


def keyword_words(keywords):
    return [keyword for keyword in PAGE_KEYWORD_ORDER if keyword in keywords]


def new_files(directory, before):
    """The files under `directory` that are not in `before`, with their bytes."""
    found = {}
    for path in pathlib.Path(directory).rglob('*'):
        relative = str(path.relative_to(directory))
        if path.is_file() and relative not in before:
            found[relative] = path.read_bytes()
    return found


def files_under(directory):
    return {str(path.relative_to(directory)) for path in pathlib.Path(directory).rglob('*')}


def run_in(directory, program, words):
    """Runs a command-line program in `directory` as CI does: no terminal, no
    standard input; standard output and error in one stream, in order."""
    return subprocess.run([program, *words], cwd=directory, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)


class CommandLinePack:
    """What the command line makes of a Pack case."""

    def __init__(self, case):
        with tempfile.TemporaryDirectory() as directory:
            shutil.copytree(settings.cases / case['directory'], directory, dirs_exist_ok=True)
            before = files_under(directory)
            words = [case['command_line_name'], *keyword_words(case['keywords'])]
            result = run_in(directory, settings.vxpack, words)
            self.status = result.returncode
            self.lines = result.stdout.decode()
            self.written = new_files(directory, before)


def site_headers():
    """The headers the site's _headers file asks a host to send with every
    file: [(name, value)]."""
    headers = []
    for line in (settings.site / '_headers').read_text().splitlines():
        if line.startswith((' ', '\t')) and ':' in line:
            name, value = line.strip().split(':', 1)
            headers.append((name, value.strip()))
    return headers


class RecordingHandler(http.server.SimpleHTTPRequestHandler):
    """Serves the site with the headers it asks for, and notes each path
    asked for instead of logging it."""
    requested = []
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      '.webmanifest': 'application/manifest+json', '.svg': 'image/svg+xml'}

    def end_headers(self):
        for name, value in site_headers():
            self.send_header(name, value)
        super().end_headers()

    def log_message(self, format, *args):
        RecordingHandler.requested.append(self.path)


class Page:
    """The page in a headless Chromium, from 127.0.0.1 or from a file."""

    def __init__(self, opened=True):
        """With `opened` false the browser is started and the page not yet
        opened, for a test that changes the browser first."""
        options = webdriver.ChromeOptions()
        options.binary_location = settings.chromium
        options.add_argument('--headless=new')
        options.add_argument('--window-size=1280,1000')
        if os.geteuid() == 0:
            # Chromium's sandbox refuses to run as root.
            options.add_argument('--no-sandbox')
        options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
        self.server = None
        if settings.from_file:
            self.url = (settings.site / 'index.html').resolve().as_uri()
        else:
            handler = functools.partial(RecordingHandler, directory=str(settings.site))
            self.server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
            threading.Thread(target=self.server.serve_forever, daemon=True).start()
            self.url = f'http://127.0.0.1:{self.server.server_address[1]}/index.html'
        try:
            self.driver = webdriver.Chrome(service=Service(settings.chromedriver),
                                           options=options)
        except BaseException:
            self.close_server()
            raise
        try:
            self.driver.set_script_timeout(30)
            if opened:
                self.open()
        except BaseException:
            # setUpClass fails, and no tearDownClass comes to close it.
            self.close()
            raise

    def open(self):
        self.driver.get(self.url)
        self.wait(lambda _: self.script('return document.body.dataset.ready') == 'true',
                  'the page to be ready')

    def close(self):
        try:
            self.driver.quit()
        finally:
            self.close_server()

    def close_server(self):
        if self.server:
            self.server.shutdown()
            self.server.server_close()

    def script(self, text, *arguments):
        return self.driver.execute_script(text, *arguments)

    def element(self, element_id):
        return self.driver.find_element(By.ID, element_id)

    def wait(self, condition, what, timeout=20):
        """Waits until `condition` holds; a timeout says it was waiting for `what`."""
        WebDriverWait(self.driver, timeout, poll_frequency=0.01).until(
            condition, f'waited {timeout} s for {what}')

    def counter(self, name):
        return int(self.script(f'return document.body.dataset.{name} || "0"'))

    def text(self, element_id):
        return self.script('return document.getElementById(arguments[0]).textContent', element_id)

    def choose(self, input_id, path, counter):
        """Chooses a file in a file input, and waits for the run it starts."""
        before = self.counter(counter)
        self.script('document.getElementById(arguments[0]).value = ""', input_id)
        self.element(input_id).send_keys(str(pathlib.Path(path).resolve()))
        self.wait(lambda _: self.counter(counter) > before, f'the run of {path} ({counter})')

    def choose_as_a_person(self, input_id, path, counter):
        """Chooses a file as a person does: a click on the input opens the
        browser's chooser (held by DevTools here, as no one is there to see
        it), which gives the input the file; waits for the run it starts."""
        before = self.counter(counter)
        cdp = self.driver.execute_cdp_cmd
        cdp('Page.setInterceptFileChooserDialog', {'enabled': True})
        try:
            # A click of the mouse, as the driver's own refuses a file input.
            x, y = self.script(
                'const box = document.getElementById(arguments[0]).getBoundingClientRect();'
                'return [box.left + Math.min(20, box.width / 2), box.top + box.height / 2];',
                input_id)
            for kind in ('mousePressed', 'mouseReleased'):
                cdp('Input.dispatchMouseEvent',
                    {'type': kind, 'x': x, 'y': y, 'button': 'left', 'clickCount': 1})
            document = cdp('DOM.getDocument', {'depth': 0})
            node = cdp('DOM.querySelector',
                       {'nodeId': document['root']['nodeId'], 'selector': f'#{input_id}'})
            cdp('DOM.setFileInputFiles',
                {'files': [str(pathlib.Path(path).resolve())], 'nodeId': node['nodeId']})
            self.wait(lambda _: self.counter(counter) > before, f'the run of {path} ({counter})')
        finally:
            cdp('Page.setInterceptFileChooserDialog', {'enabled': False})

    def click_and_wait(self, element_id, counter):
        before = self.counter(counter)
        self.element(element_id).click()
        self.wait(lambda _: self.counter(counter) > before,
                  f'the run that {element_id} starts ({counter})')

    def fetched(self, script, *arguments):
        """Runs `script`, which finds a link and names it `link` (or leaves it
        null), and returns (the link's download name, the bytes behind it),
        or None."""
        offered = self.driver.execute_async_script(script + '''
            const done = arguments[arguments.length - 1];
            if (!link) {
              done(null);
            } else {
              fetch(link.href).then((answer) => answer.arrayBuffer()).then((buffer) => {
                let text = '';
                for (const byte of new Uint8Array(buffer)) text += String.fromCharCode(byte);
                done([link.download, btoa(text)]);
              }, (error) => done(['', 'failed: ' + error]));
            }''', *arguments)
        if offered is None:
            return None
        if offered[1].startswith('failed: '):
            raise AssertionError(offered[1])
        return offered[0], base64.b64decode(offered[1])

    def set_keywords(self, keywords):
        """Ticks the keywords' boxes as `keywords` says, each box that changes
        by a click, as a person changes it."""
        self.script('''
            for (const keyword of arguments[0]) {
              const box = document.getElementById(keyword);
              if (box.checked !== arguments[1].includes(keyword)) box.click();
            }''', PAGE_KEYWORD_ORDER, list(keywords))

    def type_name(self, name):
        """Types the name into its field, key by key, over what it held."""
        field = self.element('name')
        field.send_keys(Keys.CONTROL, 'a')
        field.send_keys(Keys.BACKSPACE)
        if name:
            field.send_keys(name)

    def set_name(self, name):
        """Puts the name into its field at once, as a paste does."""
        self.script('''
            const field = document.getElementById('name');
            field.value = arguments[0];
            field.dispatchEvent(new Event('input', {bubbles: true}));''', name)

    def pack(self):
        before = self.counter('packs')
        self.element('pack').click()
        self.wait(lambda _: self.counter('packs') > before, 'the pack to end')

    def verdict(self, element_id):
        """The page's line on the last run: (its kind, its text)."""
        return tuple(self.script(
            'const line = document.getElementById(arguments[0]);'
            'return [line.dataset.kind || "", line.textContent];', element_id))

    def offered_download(self):
        """(file name, bytes) of the download offered, or None."""
        return self.fetched('''
            let link = document.getElementById('download');
            if (link.hidden || !link.href) link = null;''')

    def programs(self):
        """Each shell program listed: its line, and (name, bytes) of its object
        where one is offered."""
        listed = []
        for item in self.driver.find_elements(By.CSS_SELECTOR, '#programs li'):
            links = item.find_elements(By.TAG_NAME, 'a')
            offered = None
            if links:
                offered = self.fetched('const link = arguments[0];', links[0])
            listed.append((item.text, offered))
        return listed

    def severe_log(self):
        """The errors the browser logged since the last look, shortened."""
        return [entry['message'][:300] for entry in self.driver.get_log('browser')
                if entry['level'] == 'SEVERE']


def manifest():
    return json.loads((settings.cases / 'manifest.json').read_text())


class BrowserTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.page = Page()

    @classmethod
    def tearDownClass(cls):
        cls.page.close()

    def tearDown(self):
        self.assertEqual(self.page.severe_log(), [], 'the browser logged errors')

    def check_every_case(self, part, fewest):
        """check_case for each case of the manifest's `part`, of which there
        are at least `fewest`."""
        cases = manifest()[part]
        self.assertGreaterEqual(len(cases), fewest)
        for case in cases:
            with self.subTest(case['label']):
                self.check_case(case)


class PackTable(BrowserTest):
    """Each Pack case: the page's lines and download against the command line's."""

    def test_every_case_gives_the_command_lines_lines_and_bytes(self):
        self.check_every_case('pack', 50)

    def check_case(self, case):
        expected = CommandLinePack(case)
        page = self.page
        page.choose('object', settings.cases / case['directory'] / case['object'], 'packs')
        page.set_name(case['name'])
        page.set_keywords(case['keywords'])
        page.pack()
        lines = page.text('lines')
        compared = case['compared_lines']
        if compared:
            self.assertEqual(lines.splitlines()[:compared], expected.lines.splitlines()[:compared])
            self.assertEqual(len(lines.splitlines()), len(expected.lines.splitlines()))
        else:
            self.assertEqual(lines, expected.lines)
        offered = page.offered_download()
        verdict = page.verdict('pack-verdict')
        if expected.status != 0:
            self.assertIsNone(offered, 'a refused run offers a download')
            self.assertEqual(expected.written, {})
            self.assertEqual(verdict[0], 'refused', verdict)
            return
        self.assertIsNotNone(offered, 'no download offered')
        if case['known_format']:
            self.assertEqual(verdict[0], 'warning', verdict)
            self.assertIn(f' is {case["known_format"]}, not an assembled program', verdict[1])
        else:
            self.assertEqual(verdict[0], 'packed', verdict)
        self.assertEqual(len(expected.written), 1)
        [(file_name, contents)] = expected.written.items()
        self.assertEqual(offered[0], pathlib.PurePath(file_name).name)
        self.assertEqual(offered[1], contents)


class CheckTable(BrowserTest):
    """Each link file: the page's report and objects against vxinfo's."""

    def test_every_file_gives_vxinfos_report_and_objects(self):
        self.check_every_case('check', 10)

    def check_case(self, case):
        source = settings.cases / case['file']
        page = self.page
        page.choose('group-file', source, 'checks')
        with tempfile.TemporaryDirectory() as directory:
            shutil.copy(source, directory)
            report = subprocess.run([settings.vxinfo, source.name], cwd=directory,
                                    stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
            self.assertEqual(page.text('report'), report.stdout.decode())

            before = files_under(directory)
            extraction = subprocess.run([settings.vxinfo, '-x', source.name], cwd=directory,
                                        stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
            extracted = new_files(directory, before)
            programs = page.programs()
            offers = [offer for _, offer in programs if offer]
            self.assertEqual(dict(offers), extracted)
            # Each program's own object, where vxinfo wrote one for it: the
            # shell programs of its report, in order, and whether a "wrote"
            # line stands under each.
            lines = extraction.stdout.decode().split('\n')
            written = []
            for at, line in enumerate(lines):
                if line.startswith('  ') and not line.startswith('   ') and ', title "' in line:
                    below = itertools.takewhile(lambda l: l.startswith('    '), lines[at + 1:])
                    written.append(any(l.startswith('    wrote ') for l in below))
            self.assertEqual([offer is not None for _, offer in programs], written)
            self.assertEqual(len(offers), len(extracted), 'an object offered twice')
            self.assertEqual(page.text('extract-lines'), extraction.stderr.decode())
            kind, _ = page.verdict('check-verdict')
            self.assertIn(kind, ('sound', 'damaged', 'not-for-ti85'))
            self.assertEqual(kind == 'sound', report.returncode == 0, kind)

            self.extract_anyway(source, extracted)
            if case['carried']:
                self.carry_first_program(extraction.stdout.decode(), extracted)

    def extract_anyway(self, source, extracted):
        """Each program that vxinfo -x leaves out but --force extracts has a
        button that offers what --force writes for it; with them all pressed,
        each program --force writes is offered once (under the name its own
        run gives it: a program of a name taken by one --force alone
        extracts before it is NAME-2.obj only there)."""
        page = self.page
        with tempfile.TemporaryDirectory() as directory:
            shutil.copy(source, directory)
            before = {path: path.read_bytes() for path in pathlib.Path(directory).iterdir()}
            subprocess.run([settings.vxinfo, '-x', '-f', source.name], cwd=directory,
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
            forced = {path.name: path.read_bytes() for path in pathlib.Path(directory).iterdir()
                      if before.get(path) != path.read_bytes()}
        anyway = '//ul[@id="programs"]//button[starts-with(text(), "Extract ")]'
        for _ in range(20):
            buttons = page.driver.find_elements(By.XPATH, anyway)
            if not buttons:
                break
            buttons[0].click()
        self.assertEqual(page.driver.find_elements(By.XPATH, anyway), [])
        offers = []
        for line, offer in page.programs():
            if not offer:
                continue
            offers.append(offer[0])
            written = forced if 'extracted anyway' in line else extracted
            self.assertEqual(offer[1], written.get(offer[0]), line)
        self.assertEqual(len(offers), len(forced), offers)

    def carry_first_program(self, said, extracted):
        """The first program's button takes its object, name and keywords to
        Pack, which packs it as vxpack packs it again."""
        again = [line.split('packed again by: ', 1)[1] for line in said.splitlines()
                 if 'packed again by: ' in line]
        self.assertTrue(again, said)
        program, name, *keywords = shlex.split(again[0])
        self.assertEqual(program, 'vxpack')
        page = self.page
        before = page.counter('packs')
        page.driver.find_element(By.CSS_SELECTOR, '#programs li button').click()
        page.wait(lambda _: page.counter('packs') > before, 'the pack to end')
        self.assertEqual(page.element('name').get_attribute('value'), name)
        self.assertEqual({k for k in PAGE_KEYWORD_ORDER if page.element(k).is_selected()},
                         set(keywords))
        # Pack's own file input shows the object it took.
        self.assertEqual(page.script('return document.getElementById("object").files[0].name'),
                         f'{name}.obj')
        # The keyboard's place follows to the part that packed it.
        self.assertEqual(page.script('return document.activeElement.id'), 'pack-heading')
        with tempfile.TemporaryDirectory() as repacked:
            for object_name, contents in extracted.items():
                (pathlib.Path(repacked) / object_name).write_bytes(contents)
            before = files_under(repacked)
            packed = run_in(repacked, settings.vxpack, [name, *keyword_words(keywords)])
            self.assertEqual(page.text('lines'), packed.stdout.decode())
            [(file_name, contents)] = new_files(repacked, before).items()
        self.assertEqual(page.offered_download(), (file_name, contents))


class People(BrowserTest):
    """Labels, the keyboard, the live region, narrow screens and zoom."""

    def test_a_browser_that_cannot_run_the_program_says_so(self):
        page = Page(opened=False)
        try:
            # As in a browser that has no WebAssembly.
            page.driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument',
                                        {'source': 'delete globalThis.WebAssembly;'})
            page.driver.get(page.url)
            page.wait(lambda _: page.text('lines').startswith(
                "This browser cannot run the page's program: "),
                'the page to say it cannot run its program')
        finally:
            page.close()

    def test_every_control_has_a_label(self):
        for control in self.page.driver.find_elements(By.CSS_SELECTOR, 'input, button'):
            with self.subTest(control.get_attribute('id')):
                self.assertTrue(control.accessible_name.strip())

    def test_every_id_the_docs_name_is_on_the_page(self):
        source = pathlib.Path(__file__).resolve().parents[2]
        for document in ('README.md', 'doc/web.md'):
            text = (source / document).read_text()
            named = set(re.findall(r'`#([a-z-]+)`', text))
            with self.subTest(document):
                self.assertGreaterEqual(len(named), 11)
                for element_id in sorted(named):
                    self.assertTrue(
                        self.page.script('return document.getElementById(arguments[0]) !== null',
                                         element_id), element_id)

    def test_the_lines_are_a_live_region(self):
        lines = self.page.element('lines')
        self.assertIn(lines.get_attribute('aria-live'), ('polite', 'assertive'))

    def test_it_says_nothing_leaves_the_computer(self):
        self.assertIn('Nothing leaves this computer', self.page.text('privacy'))

    def test_the_keyboard_reaches_every_control_in_order(self):
        page = self.page
        page.choose('object', self.an_object(), 'packs')
        page.script('document.activeElement.blur(); window.scrollTo(0, 0)')
        reached = []
        for _ in range(40):
            # To whatever has the focus, as a person's key goes.
            ActionChains(page.driver).send_keys(Keys.TAB).perform()
            reached.append(page.script('return document.activeElement.id'))
        wanted = ['object', 'name', 'vx', 'lib', 'start', 'end', 'pack', 'download', 'group-file']
        self.assertEqual([id for id in reached if id in wanted][:len(wanted)], wanted)

    def test_keys_choose_keywords_and_pack(self):
        page = self.page
        page.choose('object', self.an_object(), 'packs')
        page.set_keywords([])
        page.element('vx').send_keys(Keys.SPACE)
        self.assertTrue(page.element('vx').is_selected())
        before = page.counter('packs')
        page.element('pack').send_keys(Keys.ENTER)
        page.wait(lambda _: page.counter('packs') > before, 'the pack to end')
        self.assertIsNotNone(page.offered_download())

    def test_lib_shows_the_other_keywords_having_no_effect(self):
        page = self.page
        page.set_keywords(['vx', 'start'])
        self.assertEqual([page.text(f'{k}-effect') for k in PAGE_KEYWORD_ORDER], ['', '', '', ''])
        page.set_keywords(['lib', 'vx'])
        effects = {k: page.text(f'{k}-effect') for k in PAGE_KEYWORD_ORDER}
        self.assertEqual(effects['lib'], '')
        for keyword in ('vx', 'start', 'end'):
            self.assertNotEqual(effects[keyword], '', keyword)
        page.set_keywords([])

    def test_a_name_of_more_than_8_bytes_is_marked(self):
        page = self.page
        page.type_name('eightnam')
        self.assertEqual(page.element('name').get_attribute('aria-invalid'), 'false')
        page.type_name('ninebytes')
        self.assertEqual(page.element('name').get_attribute('aria-invalid'), 'true')

    def test_narrow_screens_and_200_percent_zoom_need_no_sideways_scrolling(self):
        page = self.page
        page.choose('object', self.an_object(), 'packs')
        long_report = next(case for case in manifest()['check']
                           if case['file'].endswith('programs.85g'))
        page.choose('group-file', settings.cases / long_report['file'], 'checks')
        try:
            # A phone's width, and 200 percent of a 1280-pixel window.
            for width in (320, 360, 640):
                with self.subTest(width=width):
                    page.driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride', {
                        'width': width, 'height': 800, 'deviceScaleFactor': 1, 'mobile': False})
                    overflow = page.script(
                        'return document.documentElement.scrollWidth - '
                        'document.documentElement.clientWidth')
                    self.assertLessEqual(overflow, 0)
        finally:
            page.driver.execute_cdp_cmd('Emulation.clearDeviceMetricsOverride', {})

    def test_nothing_is_fetched_from_anywhere_else(self):
        page = self.page
        page.open()
        page.choose('object', self.an_object(), 'packs')
        resources = page.script(
            'return performance.getEntriesByType("resource").map((entry) => entry.name)')
        site = page.url.rsplit('/', 1)[0] + '/'
        for resource in resources:
            self.assertTrue(resource.startswith((site, 'blob:', 'data:')), resource)
        if page.server:
            for path in RecordingHandler.requested:
                self.assertTrue((settings.site / path.lstrip('/').split('?')[0]).is_file(), path)

    @staticmethod
    def an_object():
        case = next(case for case in manifest()['pack'] if case['label'].startswith('worked'))
        return settings.cases / case['directory'] / case['object']


def command_line_pack(name, contents, words=()):
    """vxpack NAME WORDS on an object of `contents`: (its lines, its group
    file's bytes or None)."""
    with tempfile.TemporaryDirectory() as directory:
        (pathlib.Path(directory) / f'{name}.obj').write_bytes(contents)
        result = run_in(directory, settings.vxpack, [name, *words])
        group = pathlib.Path(directory) / f'{name}.85g'
        return result.stdout.decode(), group.read_bytes() if group.exists() else None


def command_line_report(path):
    """vxinfo FILE's report of the file at `path`."""
    return subprocess.run([settings.vxinfo, path.name], cwd=path.parent, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=60).stdout.decode()


def check_case_file(label):
    """The link file of the first Check case whose label or file name ends in
    `label`."""
    case = next(case for case in manifest()['check']
                if case['label'].endswith(label) or case['file'].endswith(label))
    return settings.cases / case['file']


PNG_HEAD = bytes.fromhex('89504E470D0A1A0A0000000D49484452') + bytes(20)


class Student(BrowserTest):
    """A student's everyday loop: the same object assembled again, the wrong
    file, a name no command can give, the form changed after a run, the
    verdicts, and the page's own actions where vxpack and vxinfo name an
    option."""

    def setUp(self):
        self.directory = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.directory)
        self.page.open()

    def write(self, name, contents):
        """Writes a file as an assembler does, later than what stood there."""
        path = self.directory / name
        stood = path.stat().st_mtime if path.exists() else 0
        path.write_bytes(contents)
        later = max(stood + 2, path.stat().st_mtime)
        os.utime(path, (later, later))
        return path

    def test_an_object_assembled_again_and_chosen_again_packs_its_new_bytes(self):
        page = self.page
        old, new = b'Old\0\xC9', b'New version\0\x3E\x01\xC9'
        path = self.write('prog.obj', old)
        page.choose_as_a_person('object', path, 'packs')
        self.assertEqual(page.offered_download(), ('prog.85g', command_line_pack('prog', old)[1]))
        self.write('prog.obj', new)
        page.choose_as_a_person('object', path, 'packs')
        self.assertEqual(page.offered_download(), ('prog.85g', command_line_pack('prog', new)[1]))
        self.assertEqual(page.text('object-chosen'), f'Chosen: prog.obj, {len(new)} bytes.')

    def test_an_object_changed_after_it_was_chosen_is_never_packed_as_it_was(self):
        page = self.page
        path = self.write('prog.obj', b'Old\0\xC9')
        page.choose_as_a_person('object', path, 'packs')
        newer = b'Newer\0\x3E\x02\xC9'
        self.write('prog.obj', newer)
        page.pack()
        offered = page.offered_download()
        kind, text = page.verdict('pack-verdict')
        print(f'[ browser  ] an object changed after it was chosen: '
              f'{"not read again" if offered is None else "read anew"}')
        if offered is None:
            self.assertEqual(kind, 'refused')
            self.assertIn('prog.obj', text)
            self.assertIn('Choose it again', text)
            self.assertEqual(page.text('lines'), '')
        else:
            self.assertEqual(offered, ('prog.85g', command_line_pack('prog', newer)[1]))
        page.choose_as_a_person('object', path, 'packs')
        self.assertEqual(page.offered_download(), ('prog.85g', command_line_pack('prog', newer)[1]))

    def test_a_link_file_changed_after_it_was_chosen_is_never_checked_as_it_was(self):
        page = self.page
        path = self.write('mine.85g', check_case_file('damaged.85g').read_bytes())
        page.choose_as_a_person('group-file', path, 'checks')
        self.assertEqual(page.verdict('check-verdict')[0], 'damaged')
        self.assertNotEqual(page.text('extract-lines'), '')
        self.write('mine.85g', check_case_file('sound.85g').read_bytes())
        page.click_and_wait('check', 'checks')
        kind, text = page.verdict('check-verdict')
        if kind == 'refused':
            self.assertIn('mine.85g', text)
            self.assertIn('Choose it again', text)
            # Nothing of the file as it was stays.
            for part in ('report', 'programs', 'extract-lines'):
                self.assertEqual(page.text(part), '', part)
            page.choose_as_a_person('group-file', path, 'checks')
            kind, text = page.verdict('check-verdict')
        self.assertEqual(kind, 'sound')
        self.assertEqual(page.text('report'), command_line_report(path))
        self.assertEqual(page.text('group-file-chosen'),
                         f'Chosen: mine.85g, {path.stat().st_size} bytes.')

    def test_a_png_image_chosen_for_pack_is_named_beside_vxpacks_lines(self):
        page = self.page
        page.choose('object', self.write('photo.png', PNG_HEAD), 'packs')
        kind, text = page.verdict('pack-verdict')
        self.assertEqual(kind, 'warning')
        self.assertTrue(text.startswith('Warning: photo.png is a PNG image, not an assembled'),
                        text)
        self.assertEqual(page.element('pack-verdict').get_attribute('role'), 'status')
        lines, packed = command_line_pack('photo', PNG_HEAD)
        self.assertEqual(page.text('lines'), lines)
        self.assertEqual(page.offered_download(), ('photo.85g', packed))
        self.assertEqual(page.element('download').text, 'Download photo.85g anyway')

    def test_a_link_file_chosen_for_pack_is_named_and_can_be_checked_instead(self):
        page = self.page
        path = self.write('sound.85g', check_case_file('sound.85g').read_bytes())
        page.choose('object', path, 'packs')
        kind, text = page.verdict('pack-verdict')
        self.assertEqual(kind, 'warning')
        self.assertIn('sound.85g is a TI-85 link file, not an assembled program', text)
        before = page.counter('checks')
        page.driver.find_element(By.CSS_SELECTOR, '#pack-actions button').click()
        page.wait(lambda _: page.counter('checks') > before, 'the check to end')
        self.assertEqual(page.verdict('check-verdict'),
                         ('sound', 'Sound: 1 shell program, ready to send.'))
        self.assertEqual(page.text('report'), command_line_report(path))
        self.assertEqual(page.script('return document.getElementById("group-file").files[0].name'),
                         'sound.85g')
        self.assertEqual(page.script('return document.activeElement.id'), 'check-heading')

    def test_a_name_no_command_can_give_is_refused_with_the_reason_and_what_to_type(self):
        page = self.page
        page.choose('object', self.write('my prog.obj', b'Mine\0\xC9'), 'packs')
        kind, text = page.verdict('pack-verdict')
        self.assertEqual(kind, 'refused')
        self.assertIn('"my prog" holds a blank', text)
        self.assertIn('as myprog', text)
        self.assertIsNone(page.offered_download())
        self.assertEqual(page.text('lines'), '', 'vxpack ran')
        self.assertEqual(page.element('name').get_attribute('aria-invalid'), 'true')
        self.assertIn('holds a blank', page.text('name-reason'))

        page.type_name('')
        self.assertTrue(page.text('name-reason').startswith('The name is empty'))
        page.pack()
        kind, text = page.verdict('pack-verdict')
        self.assertEqual(kind, 'refused')
        self.assertIn('The name is empty', text)
        self.assertNotIn('directory part', page.text('lines'))

        page.type_name('myprog')
        self.assertEqual(page.text('name-reason'), '')
        page.pack()
        self.assertEqual(page.offered_download(),
                         ('myprog.85g', command_line_pack('myprog', b'Mine\0\xC9')[1]))

    def test_the_reason_under_the_name_says_why_and_what_to_type(self):
        page = self.page
        page.type_name('x')
        reasons = {
            'hello': '',
            '': "The name is empty: type the variable's name, 1 to 8 bytes, as hello.",
            'my prog': '"my prog" holds a blank, and vxpack takes a name as one word: type it '
                       'without, as myprog.',
            'a\tb': '"a\\x09b" holds a tab or a control byte, and vxpack takes a name as one '
                    'word: type it without, as ab.',
            'a long program': '"a long program" holds a blank, and vxpack takes a name as one '
                              'word: type it without.',
            'my dir/prog': '"my dir/prog" holds a blank, and vxpack takes a name as one word: '
                           'type it without.',
            'abcd efgh': '"abcd efgh" holds a blank, and vxpack takes a name as one word: type '
                         'it without, as abcdefgh.',
            'sub/': 'Nothing follows the last / of "sub/": type the variable\'s name, 1 to 8 '
                    'bytes, as hello.',
            'ninebytes': '"ninebytes" is 9 bytes, and a TI-85 variable\'s name has 1 to 8: type '
                         'a shorter one, as ninebyte.',
            'a\u00e9\u00e9\u00e9\u00e9': '"a\u00e9\u00e9\u00e9\u00e9" is 9 bytes, and a TI-85 '
                                      'variable\'s name has 1 to 8: type a shorter one, as '
                                      'a\u00e9\u00e9\u00e9.',
            'out/hello': 'The page makes no folders: "out/" is left out, and the download is '
                         'hello.85g.',
        }
        for name, reason in reasons.items():
            with self.subTest(name):
                page.set_name(name)
                self.assertEqual(page.text('name-reason'), reason)
                refused = bool(reason) and 'folders' not in reason
                marked = page.element('name').get_attribute('aria-invalid')
                self.assertEqual(marked, 'true' if refused else 'false')
                # A note, not a refusal, is not shown as one.
                self.assertEqual(page.script('return document.getElementById("name-reason")'
                                             '.classList.contains("note")'), not refused)

    def test_a_name_with_a_directory_part_is_offered_as_its_variable(self):
        page = self.page
        page.choose('object', self.write('hello.obj', b'Hello\0\xC9'), 'packs')
        page.type_name('out/hello')
        self.assertEqual(page.element('name').get_attribute('aria-invalid'), 'false')
        self.assertIn('hello.85g', page.text('name-reason'))
        page.pack()
        self.assertEqual(page.offered_download()[0], 'hello.85g')
        self.assertEqual(page.verdict('pack-verdict')[0], 'packed')

    def test_a_change_after_a_run_clears_it_and_asks_for_pack(self):
        page = self.page
        page.choose('object', self.write('prog.obj', b'Prog\0\xC9'), 'packs')
        self.assertIn('Done.', page.text('lines'))
        for change in (lambda: page.set_keywords(['vx']), lambda: page.type_name('other')):
            change()
            self.assertEqual(page.text('lines'), '')
            self.assertIsNone(page.offered_download())
            kind, text = page.verdict('pack-verdict')
            self.assertEqual(kind, 'changed')
            self.assertIn('press Pack', text)
            page.pack()
            self.assertIn('Done.', page.text('lines'))
        # Enter in the name field packs.
        page.set_keywords(['vx', 'end'])
        before = page.counter('packs')
        page.element('name').send_keys(Keys.ENTER)
        page.wait(lambda _: page.counter('packs') > before, 'the pack to end')
        self.assertEqual(page.offered_download(),
                         ('other.85g', command_line_pack('other', b'Prog\0\xC9', ['vx', 'end'])[1]))

    def test_the_keyword_hint_says_what_the_boxes_ticked_make(self):
        page = self.page
        for keywords in ([], ['vx'], ['vx', 'start'], ['start', 'end'], ['lib', 'end']):
            with self.subTest(keywords):
                page.set_keywords(keywords)
                words = keyword_words(keywords)
                hint = page.text('keyword-meaning')
                self.assertTrue(hint.startswith(f'{" ".join(words) or "None"}: '), hint)
                self.assertTrue(hint.endswith('.'), hint)
                meaning = hint.split(': ', 1)[1][:-1]
                with tempfile.TemporaryDirectory() as directory:
                    (pathlib.Path(directory) / 'p.obj').write_bytes(b'P\0\xC9')
                    run_in(directory, settings.vxpack, ['p', *words])
                    report = command_line_report(pathlib.Path(directory) / 'p.85g')
                self.assertIn(f'  {meaning}, title', report)

    def test_the_name_field_is_neutral_until_typed_into_or_packed(self):
        page = self.page
        self.assertIsNone(page.element('name').get_attribute('aria-invalid'))
        self.assertEqual(page.text('name-reason'), '')
        page.pack()
        self.assertEqual(page.verdict('pack-verdict'), ('refused', 'Choose an object file first.'))
        page.type_name('x')
        self.assertEqual(page.element('name').get_attribute('aria-invalid'), 'false')

    def test_each_link_file_has_its_verdict_first_in_a_live_region(self):
        page = self.page
        self.assertEqual(page.element('check-verdict').get_attribute('role'), 'status')
        self.assertTrue(page.script(
            'return document.getElementById("check-verdict").compareDocumentPosition('
            'document.getElementById("report")) === Node.DOCUMENT_POSITION_FOLLOWING'))
        verdicts = {
            'sound.85g': ('sound', 'Sound: 1 shell program, ready to send.'),
            'damaged.85g': ('damaged', 'Damaged: checksum bad, 2 faults; do not send it.'),
            'cut short at 60 bytes':
                ('damaged', 'Damaged: checksum cut off, 1 fault; do not send it.'),
            'bytes after the file checksum': ('damaged', 'Damaged: 1 fault; do not send it.'),
            'odd.85g': ('sound', 'Sound: 2 variables, no shell program, ready to send.'),
            'several variables written by libtifiles':
                ('sound', 'Sound: 6 variables, 2 of them shell programs, ready to send.'),
            'a backup written by libtifiles': ('sound', 'Sound: a TI-85 backup, ready to send.'),
            'ti86.86p':
                ('not-for-ti85', 'Not for the TI-85: a TI-86 link file; do not send it to a TI-85.'),
            'text.85g':
                ('not-for-ti85', "Not a TI-85 link file: its first bytes are not a link file's."),
            'empty': ('not-for-ti85', 'Not a TI-85 link file: the file is empty.'),
            '**TI99**': ('not-for-ti85', 'Not for the TI-85: the link file of another '
                         'calculator; do not send it to a TI-85.'),
            'larger than any link file': (
                'not-for-ti85', 'Not a TI-85 link file: it is larger than any TI-85 link file.'),
            'no variable': ('sound', 'Sound: no variable in it, nothing to send.'),
            'a shell program beside a string':
                ('sound', 'Sound: 2 variables, 1 of them a shell program, ready to send.'),
        }
        for label, expected in verdicts.items():
            with self.subTest(label):
                page.choose('group-file', check_case_file(label), 'checks')
                self.assertEqual(page.verdict('check-verdict'), expected)
        page.choose('group-file', self.write('photo.png', PNG_HEAD), 'checks')
        self.assertEqual(page.verdict('check-verdict'),
                         ('not-for-ti85', 'Not a TI-85 link file: it is a PNG image.'))

    def test_page_words_where_vxinfo_names_an_option_the_page_has_as_a_button(self):
        page = self.page
        page.choose('group-file', check_case_file('damaged.85g'), 'checks')
        [(line, offer)] = page.programs()
        self.assertIsNone(offer)
        self.assertIn('Extract demo anyway', line)
        self.assertIn("does what vxinfo's --force does", line)
        page.driver.find_element(By.CSS_SELECTOR, '#programs li button').click()
        [(line, offer)] = page.programs()
        self.assertIn('extracted anyway: check it before you send it', line)
        self.assertEqual(offer[0], 'demo.obj')
        self.assertEqual(page.script('return document.activeElement.tagName'), 'A')
        page.choose('group-file', check_case_file('hostile.85g'), 'checks')
        lines = [line for line, _ in page.programs()]
        self.assertIn('its name cannot be a file name', lines[0])

    def test_two_files_dropped_give_the_first_and_say_so(self):
        page = self.page
        before = page.counter('packs')
        page.script(
            'const transfer = new DataTransfer();'
            'transfer.items.add(new File([new Uint8Array([72, 105, 0, 201])], "first.obj"));'
            'transfer.items.add(new File([new Uint8Array([1])], "second.obj"));'
            'document.getElementById("pack-part").dispatchEvent(new DragEvent("drop", '
            '{dataTransfer: transfer, bubbles: true, cancelable: true}));')
        page.wait(lambda _: page.counter('packs') > before, 'the pack to end')
        self.assertEqual(page.text('object-chosen'),
                         'Dropped 2 files, of which the page takes the first: first.obj, 4 bytes.')
        self.assertEqual(page.element('name').get_attribute('value'), 'first')
        self.assertEqual(page.script('return document.getElementById("object").files[0].name'),
                         'first.obj')
        self.assertEqual(page.offered_download(),
                         ('first.85g', command_line_pack('first', bytes([72, 105, 0, 201]))[1]))


class Offline(BrowserTest):
    """Served from a web site, the page can be installed and opens with the
    network cut; opened from the file system, it asks for neither."""

    def test_it_is_installable_and_opens_with_no_network_where_it_is_served(self):
        page = self.page
        if settings.from_file:
            self.assertIsNone(page.script('return document.querySelector("link[rel=manifest]")'))
            self.assertEqual(page.driver.execute_async_script(
                'const done = arguments[0];'
                'navigator.serviceWorker ? navigator.serviceWorker.getRegistrations().then('
                '(all) => done(all.length), () => done(0)) : done(0);'), 0)
            return
        site = page.url.rsplit('/', 1)[0] + '/'
        scope = page.driver.execute_async_script(
            'navigator.serviceWorker.ready.then((ready) => arguments[0](ready.scope))')
        self.assertEqual(scope, site)
        page.wait(lambda _: page.script('return navigator.serviceWorker.controller !== null'),
                  'the service worker to control the page')
        cdp = page.driver.execute_cdp_cmd
        manifest = cdp('Page.getAppManifest', {})
        self.assertEqual(manifest['errors'], [])
        self.assertTrue(manifest['url'].endswith('/manifest.webmanifest'), manifest['url'])
        self.assertEqual(cdp('Page.getInstallabilityErrors', {})['installabilityErrors'], [])

        cdp('Network.enable', {})
        cdp('Network.emulateNetworkConditions', {
            'offline': True, 'latency': 0, 'downloadThroughput': -1, 'uploadThroughput': -1})
        asked = len(RecordingHandler.requested)
        try:
            for address in (page.url, site):
                with self.subTest(address):
                    page.driver.get(address)
                    page.wait(lambda _: page.script('return document.body.dataset.ready') == 'true',
                              'the page to be ready with no network')
                    page.choose('object', People.an_object(), 'packs')
                    self.assertIsNotNone(page.offered_download())
            self.assertEqual(RecordingHandler.requested[asked:], [])
        finally:
            cdp('Network.emulateNetworkConditions', {
                'offline': False, 'latency': 0, 'downloadThroughput': -1,
                'uploadThroughput': -1})
            cdp('Network.disable', {})

    def test_the_headers_doc_web_md_gives_hosts_are_those_served(self):
        text = (pathlib.Path(__file__).resolve().parents[2] / 'doc/web.md').read_text()
        block = text.split('\n    /*\n', 1)[1].split('\n\n', 1)[0]
        documented = [tuple(part.strip() for part in line.split(':', 1))
                      for line in block.splitlines()]
        self.assertEqual(documented, site_headers())
        nginx = re.findall(r'^ *add_header (\S+) ("[^"]*"|\S+) always;$', text, re.MULTILINE)
        self.assertEqual([(name, value.strip('"')) for name, value in nginx], site_headers())

    def test_the_worker_keeps_every_file_of_the_site(self):
        kept = re.search(r"const kSiteFiles = '([^']*)'",
                         (settings.site / 'service-worker.js').read_text()).group(1).split(' ')
        site = {path.name for path in settings.site.iterdir()}
        self.assertEqual(set(kept), site - {'service-worker.js', '_headers'})


AXE_RUN = '''
    const done = arguments[arguments.length - 1];
    const where = (rule) => [rule.id, rule.nodes.map((node) => node.target.join(' '))];
    axe.run(document).then((results) => done({
      violations: results.violations.map(where),
      review: results.incomplete.filter((rule) => rule.id !== 'color-contrast').map(where),
    }), (error) => done({violations: [String(error)], review: []}));'''


class Axe(BrowserTest):
    """axe-core's rules in the states a student meets: no violation, and
    nothing left for review but colour contrast where axe cannot tell it."""

    def test_axe_finds_no_violation_in_any_state(self):
        page = self.page
        with tempfile.TemporaryDirectory() as directory:
            photo = pathlib.Path(directory) / 'photo.png'
            photo.write_bytes(PNG_HEAD)

            def check(label):
                page.choose('group-file', check_case_file(label), 'checks')

            states = {
                'new': lambda: None,
                'packed': lambda: page.choose('object', People.an_object(), 'packs'),
                'changed': lambda: page.set_keywords(['vx']),
                'name refused': lambda: page.type_name('my prog'),
                'name empty': lambda: (page.type_name(''), page.pack()),
                'warning': lambda: page.choose('object', photo, 'packs'),
                'sound file': lambda: check('sound.85g'),
                'damaged file': lambda: check('damaged.85g'),
                'extracted anyway': lambda: page.driver.find_element(
                    By.CSS_SELECTOR, '#programs li button').click(),
                'many programs': lambda: check('programs.85g'),
            }
            page.script(pathlib.Path(settings.axe).read_text())
            for state, arrive in states.items():
                with self.subTest(state):
                    arrive()
                    found = page.driver.execute_async_script(AXE_RUN)
                    self.assertEqual(found['violations'], [])
                    self.assertEqual(found['review'], [])


class Measures(BrowserTest):
    """The page's weight, and the time from choosing the largest object to the
    download being offered: printed, not held to a limit."""

    def test_measure(self):
        files = sorted(path for path in settings.site.iterdir()
                       if path.suffix in ('.html', '.js', '.css', '.webmanifest', '.svg'))
        sizes = {path.name: path.stat().st_size for path in files}
        print(f'[ measure ] page weight: {sum(sizes.values()):,} bytes '
              f'({", ".join(f"{name} {size:,}" for name, size in sizes.items())})')
        for label in ('the largest named p raw', 'the largest named p as Intel HEX'):
            case = next(case for case in manifest()['pack'] if case['label'] == label)
            path = settings.cases / case['directory'] / case['object']
            times = []
            for _ in range(7):
                self.page.choose('object', path, 'packs')
                self.assertIsNotNone(self.page.offered_download())
                times.append(self.page.script(
                    'return performance.getEntriesByName("choose-to-download")[0].duration'))
            print(f'[ measure ] {label} ({path.stat().st_size:,} bytes): chosen to download '
                  f'offered in {statistics.median(times):.1f} ms (median of {len(times)}; '
                  f'{", ".join(f"{time:.1f}" for time in times)})')


def become_subreaper():
    """Makes this process the one that the browser's processes go to when
    their parent (the driver, the browser) ends first."""
    PR_SET_CHILD_SUBREAPER = 36
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


def end_descendants():
    """Kills and reaps every process this test started that still runs: the
    driver, the browser and its helpers, orphans among them, however the
    test ended (a failure, an exception, SIGTERM)."""
    for _ in range(100):
        parents = {}
        for entry in os.listdir('/proc'):
            if not entry.isdigit():
                continue
            try:
                with open(f'/proc/{entry}/stat') as stat:
                    line = stat.read()
            except OSError:
                continue
            fields = line[line.rindex(')') + 2:].split()
            if fields[0] not in 'ZX':
                parents[int(entry)] = int(fields[1])
        me = os.getpid()

        def descends(pid):
            seen = set()
            while pid in parents and pid not in seen:
                seen.add(pid)
                pid = parents[pid]
                if pid == me:
                    return True
            return False

        mine = [pid for pid in parents if pid != me and descends(pid)]
        for pid in mine:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        while True:
            try:
                if os.waitpid(-1, os.WNOHANG)[0] == 0:
                    break
            except ChildProcessError:
                break
        if not mine:
            return


def end_by_signal(number, frame):
    """An end from outside (a user's kill, a tool's) ends what the test
    started too, at once: unittest would take an exception for a test's."""
    end_descendants()
    os._exit(128 + number)


def main():
    global settings
    parser = argparse.ArgumentParser()
    parser.add_argument('--cases', type=pathlib.Path, required=True)
    parser.add_argument('--vxpack', required=True)
    parser.add_argument('--vxinfo', required=True)
    parser.add_argument('--site', type=pathlib.Path, required=True)
    parser.add_argument('--from-file', action='store_true')
    parser.add_argument('--chromium', default=os.environ.get('VXPACK_CHROMIUM', 'chromium'))
    parser.add_argument('--chromedriver',
                        default=os.environ.get('VXPACK_CHROMEDRIVER', 'chromedriver'))
    parser.add_argument('--axe', default='', help="axe-core's axe.min.js")
    parser.add_argument('tests', nargs='+')
    settings = parser.parse_args()
    if 'Axe' in settings.tests and not (settings.axe and pathlib.Path(settings.axe).is_file()):
        skip('axe-core is not installed (the npm package axe-core)')
    for tool, package in (('chromium', 'chromium'), ('chromedriver', 'chromium-driver')):
        found = shutil.which(getattr(settings, tool))
        if not found:
            skip(f'{getattr(settings, tool)} is not found ({package})')
        setattr(settings, tool, found)
    suite = unittest.TestSuite(
        unittest.defaultTestLoader.loadTestsFromTestCase(globals()[name]) for name in settings.tests)
    become_subreaper()
    signal.signal(signal.SIGTERM, end_by_signal)
    try:
        result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    finally:
        end_descendants()
    return 0 if result.wasSuccessful() else 1


if __name__ == '__main__':
    sys.exit(main())
