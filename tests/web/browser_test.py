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
Measures). The status is 77 (skipped) only where the browser, its driver or
selenium is missing; scripts/install-test-deps installs them.
"""

import argparse
import base64
import ctypes
import functools
import http.server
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


class RecordingHandler(http.server.SimpleHTTPRequestHandler):
    """Serves the site, and notes each path asked for instead of logging it."""
    requested = []

    def log_message(self, format, *args):
        RecordingHandler.requested.append(self.path)


class Page:
    """The page in a headless Chromium, from 127.0.0.1 or from a file."""

    def __init__(self):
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
        """Types the name into its field, key by key."""
        field = self.element('name')
        field.clear()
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
        if expected.status != 0:
            self.assertIsNone(offered, 'a refused run offers a download')
            self.assertEqual(expected.written, {})
            return
        self.assertIsNotNone(offered, 'no download offered')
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
            offers = [offer for _, offer in page.programs() if offer]
            self.assertEqual(dict(offers), extracted)
            self.assertEqual(len(offers), len(extracted), 'an object offered twice')
            self.assertEqual(page.text('extract-lines'), extraction.stderr.decode())
            if case['carried']:
                self.carry_first_program(extraction.stdout.decode(), extracted)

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


class Measures(BrowserTest):
    """The page's weight, and the time from choosing the largest object to the
    download being offered: printed, not held to a limit."""

    def test_measure(self):
        files = sorted(path for path in settings.site.iterdir()
                       if path.suffix in ('.html', '.js', '.css'))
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
    parser.add_argument('tests', nargs='+')
    settings = parser.parse_args()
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
