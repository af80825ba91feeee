#!/usr/bin/env python3
"""Reads the plug-in's compiled resource script (.res) with its own parser of
the documented formats and checks it against the ids the plug-in's code uses:
resource_script_test.py RES SOURCE_DIR."""
import re
import struct
import sys
import unittest

RT_BITMAP, RT_DIALOG, RT_VERSION = 2, 5, 16
PREDEFINED = {0x80: 'BUTTON', 0x81: 'EDIT', 0x82: 'STATIC', 0x83: 'LISTBOX', 0x84: 'SCROLLBAR', 0x85: 'COMBOBOX'}


def read(path, mode='r'):
    with open(path, mode) as f:
        return f.read()


def align(at, n=4):
    return (at + n - 1) // n * n


def name_or_ordinal(data, at):
    """A resource or class name: 0xFFFF and a 16-bit ordinal, or a NUL-terminated UTF-16 text."""
    first, = struct.unpack_from('<H', data, at)
    if first == 0xFFFF:
        return struct.unpack_from('<H', data, at + 2)[0], at + 4
    end = at
    while struct.unpack_from('<H', data, end)[0]:
        end += 2
    return data[at:end].decode('utf-16-le'), end + 2


def read_res(data):
    """Every resource record: {(type, name): (language, bytes)}."""
    out, at = {}, 0
    while at < len(data):
        size, header = struct.unpack_from('<II', data, at)
        rtype, p = name_or_ordinal(data, at + 8)
        name, p = name_or_ordinal(data, p)
        p = align(p)
        _, _, language = struct.unpack_from('<IHH', data, p)
        body = data[at + header:at + header + size]
        if size:  # the leading empty record marks a 32-bit .res
            out[(rtype, name)] = (language, body)
        at = align(at + header + size)
    return out


def read_dialog(data):
    """A DLGTEMPLATEEX: its head and its items (id, class, text, style, x, y, cx, cy)."""
    version, signature, _, _, style, count, x, y, cx, cy = struct.unpack_from('<HHIIIHhhhh', data, 0)
    assert (version, signature) == (1, 0xFFFF), 'not a DLGTEMPLATEEX'
    menu, p = name_or_ordinal(data, 26)
    cls, p = name_or_ordinal(data, p)
    caption, p = name_or_ordinal(data, p)
    points, weight, italic, charset = struct.unpack_from('<HHBB', data, p)
    font, p = name_or_ordinal(data, p + 6)
    items = []
    for _ in range(count):
        p = align(p)
        _, _, istyle, ix, iy, icx, icy, iid = struct.unpack_from('<IIIhhhhi', data, p)
        icls, p = name_or_ordinal(data, p + 24)
        text, p = name_or_ordinal(data, p)
        extra, = struct.unpack_from('<H', data, p)
        p += 2 + extra
        if isinstance(icls, int):
            icls = PREDEFINED[icls]
        items.append((iid, icls.upper(), text, istyle, (ix, iy, icx, icy)))
    return dict(style=style, rect=(x, y, cx, cy), caption=caption, font=(font, points), items=items)


def code_ids(source_dir):
    """The names and values of the plug-in's resource and control ids."""
    text = read(source_dir + '/plugin/host/resources.h')
    ids = {name: int(value) for name, value in re.findall(r'\b(ID[A-Z]_\w+) = (\d+)', text)}
    ids.update(IDOK=1, IDCANCEL=2)
    return ids


# What each template holds, in order: (id name or -1, class). The texts and
# places are the Parts' and are checked where a mistake would show.
S, E, B, C = 'STATIC', 'EDIT', 'BUTTON', 'COMBOBOX'
LV, CX, TAB = 'SYSLISTVIEW32', 'COMBOBOXEX32', 'SYSTABCONTROL32'
TEMPLATES = {
    'IDD_PLUGIN_WINDOW': [(-1, S)],
    'IDD_CONFIRMATION': [(-1, S), ('IDC_FILENAME', E), (-1, S), ('IDC_RESULT', E), ('IDOK', B),
                         ('IDC_DONT_SHOW_AGAIN', B)],
    'IDD_CHECKED_OUT_FILES': [('IDOK', B), ('IDC_FILES', LV), (-1, S)],
    'IDD_NEWER_REVISION': [('IDC_NEWER_TITLE', S), ('IDC_NEWER_TEXT', S), (-1, S), (-1, S), ('IDC_GET_LATEST', B),
                           ('IDC_CHECK_OUT', B), ('IDCANCEL', B)],
    'IDD_ABOUT': [('IDOK', B), ('IDC_TITLE', S), ('IDC_HOST_VERSION', S), ('IDC_WINDOWS_VERSION', S),
                  ('IDC_LEGAL_NOTICE', S), ('IDC_PLUGIN_VERSION', S), ('IDC_COPY_TO_CLIPBOARD', B)],
    'IDD_DEPOT_BROWSER': [(-1, S), ('IDC_LOOK_IN', CX), ('IDC_BROWSER_LIST', LV), ('IDC_FILE_NAME_LABEL', S),
                          ('IDC_FILE_NAME', E), ('IDC_FILE_TYPE_LABEL', S), ('IDC_FILE_TYPE', CX), ('IDOK', B),
                          ('IDCANCEL', B)],
    'IDD_FILE_HISTORY': [('IDC_HISTORY_LIST', LV), ('IDC_HISTORY_LABEL', S), ('IDC_HISTORY_DESCRIPTION', E),
                         ('IDC_VIEW', B), ('IDCANCEL', B), ('IDC_SYNC', B)],
    'IDD_RESULT': [(-1, S), ('IDC_RESULT', E), ('IDOK', B)],
    'IDD_CHECK_IN': [(-1, S), ('IDC_DESCRIPTION', E), ('IDC_JOB_STATUS_LABEL', S), ('IDC_JOB_STATUS', C),
                     ('IDC_JOBS_LABEL', S), ('IDC_JOBS', LV), ('IDC_FILES_CHECK', B), ('IDC_FILES', LV),
                     ('IDC_KEEP_CHECKED_OUT', B), ('IDC_ON_SUBMIT_LABEL', S), ('IDC_ON_SUBMIT', C), ('IDOK', B),
                     ('IDCANCEL', B)],
    'IDD_RESOLVE': [(-1, S), ('IDC_RESOLVE_CANCEL', B), ('IDC_RESOLVE_SUPERSEDE', B), ('IDC_RESOLVE_UNDO', B),
                    ('IDOK', B), ('IDCANCEL', B)],
    'IDD_PASSWORD': [('IDC_PASSWORD_PROMPT', S), (-1, S), ('IDC_PASSWORD', E), ('IDOK', B), ('IDCANCEL', B)],
    'IDD_ADD_CHECK_IN': [('IDOK', B), ('IDCANCEL', B), (-1, S), ('IDC_DONT_SHOW_AGAIN', B)],
    'IDD_OPTIONS': [('IDOK', B), ('IDCANCEL', B), ('IDC_OPTIONS_TAB', TAB), ('IDC_OPTIONS_PAGE_MARK', S),
                    ('IDC_APPLY', B)],
    'IDD_OPTIONS_CHECKIN_PAGE': [(-1, S), ('IDC_ADD_ALWAYS', B), ('IDC_ADD_NEVER', B), ('IDC_ADD_PROMPT', B),
                                 (-1, S), ('IDC_LOCK_ALWAYS', B), ('IDC_LOCK_NEVER', B), ('IDC_LOCK_PROMPT', B),
                                 (-1, S), ('IDC_OTHER_DOCUMENTS', B), (-1, S), ('IDC_SHOW_CONFIRMATIONS', B)],
    'IDD_OPTIONS_OPEN_PAGE': [(-1, S), ('IDC_OPEN_ALWAYS', B), ('IDC_OPEN_NEVER', B), ('IDC_OPEN_PROMPT', B),
                              (-1, S), ('IDC_REOPEN_ALWAYS', B), ('IDC_REOPEN_NEVER', B), ('IDC_REOPEN_PROMPT', B),
                              (-1, S), ('IDC_CLOSE_ALWAYS', B), ('IDC_CLOSE_NEVER', B), ('IDC_CLOSE_PROMPT', B),
                              (-1, S), ('IDC_REVERT_ON_CLOSE', B), ('IDC_REFS_LABEL', S), ('IDC_REFS_ALWAYS', B),
                              ('IDC_REFS_NEVER', B), ('IDC_REFS_PROMPT', B)],
}

# The dialogs' sources and the templates whose controls they reach.
SOURCES = {
    'plugin/dialogs/aboutdialog.cpp': ['IDD_ABOUT'],
    'plugin/dialogs/checkindialog.cpp': ['IDD_CHECK_IN'],
    'plugin/dialogs/choicedialogs.cpp': ['IDD_RESOLVE', 'IDD_ADD_CHECK_IN', 'IDD_NEWER_REVISION'],
    'plugin/dialogs/depotbrowser.cpp': ['IDD_DEPOT_BROWSER'],
    'plugin/dialogs/historydialog.cpp': ['IDD_FILE_HISTORY'],
    'plugin/dialogs/optionsdialog.cpp': ['IDD_OPTIONS', 'IDD_OPTIONS_CHECKIN_PAGE', 'IDD_OPTIONS_OPEN_PAGE'],
    'plugin/dialogs/passworddialog.cpp': ['IDD_PASSWORD'],
    'plugin/dialogs/resultdialogs.cpp': ['IDD_CONFIRMATION', 'IDD_RESULT', 'IDD_CHECKED_OUT_FILES'],
}
# Made by the dialogs at run time, not by the templates.
RUN_TIME = {'IDC_UP_TOOLBAR', 'IDC_VIEW_TOOLBAR'}


class ResourceScript(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.res = read_res(read(RES, 'rb'))
        cls.ids = code_ids(SOURCE_DIR)

    def dialog(self, name):
        language, body = self.res[(RT_DIALOG, self.ids[name])]
        self.assertEqual(language, 0x0809)  # English (United Kingdom)
        return read_dialog(body)

    def test_pipl_as_the_host_reads_it(self):
        _, d = self.res[('PIPL', 16000)]
        one, version, count = struct.unpack_from('<hII', d, 0)
        self.assertEqual((one, version, count), (1, 0, 7))
        at, props = 10, []
        code = lambda v: struct.pack('>I', v).decode()
        for _ in range(count):
            vendor, key, pid, length = struct.unpack_from('<IIII', d, at)
            data = d[at + 16:at + 16 + length]
            at += 16 + length
            self.assertEqual((pid, length % 4), (0, 0))
            props.append((code(vendor), code(key), data))
        self.assertEqual(at, len(d))
        self.assertEqual([(v, k) for v, k, _ in props],
                         [('8BIM', 'kind'), ('8BIM', 'name'), ('8BIM', 'catg'), ('8BIM', 'vers'), ('8BIM', '8664'),
                          ('8BIM', 'prst'), ('ADBE', 'AcpM')])
        values = [data for _, _, data in props]
        self.assertEqual(code(struct.unpack('<I', values[0])[0]), '8LIZ')
        self.assertEqual(values[1][1:1 + values[1][0]], b'Tarnlink Photoshop')
        self.assertEqual(values[2][1:1 + values[2][0]], b'Tarnwick Software Inc.')
        self.assertEqual(struct.unpack('<I', values[3])[0], 0x10000)
        self.assertEqual(values[4].split(b'\0')[0], b'PluginMain')
        self.assertEqual([struct.unpack('<I', v)[0] for v in values[5:]], [1, 1])

    def test_templates_hold_the_controls_the_code_uses(self):
        for name, expected in TEMPLATES.items():
            with self.subTest(template=name):
                items = self.dialog(name)['items']
                want = [(-1 if i == -1 else self.ids[i], cls) for i, cls in expected]
                self.assertEqual([(i, cls) for i, cls, _, _, _ in items], want)
        dialogs = sorted(n for t, n in self.res if t == RT_DIALOG)
        self.assertEqual(dialogs, sorted(self.ids[n] for n in TEMPLATES))

    def test_every_control_a_dialog_reaches_is_in_its_templates(self):
        for source, templates in SOURCES.items():
            used = set(re.findall(r'\b(IDC_\w+)', read(SOURCE_DIR + '/' + source))) - RUN_TIME
            self.assertTrue(used, source)
            present = {i for t in templates for i, _, _, _, _ in self.dialog(t)['items']}
            with self.subTest(source=source):
                self.assertEqual(sorted(n for n in used if self.ids[n] not in present), [])

    def test_fonts_styles_and_fixed_texts(self):
        WS_CHILD, WS_VISIBLE, WS_THICKFRAME, DS_MODALFRAME = 0x40000000, 0x10000000, 0x40000, 0x80
        resizable = {'IDD_CONFIRMATION', 'IDD_CHECKED_OUT_FILES', 'IDD_RESULT', 'IDD_CHECK_IN', 'IDD_DEPOT_BROWSER',
                     'IDD_FILE_HISTORY'}
        shell = {'IDD_OPTIONS', 'IDD_OPTIONS_CHECKIN_PAGE', 'IDD_OPTIONS_OPEN_PAGE'}
        for name in TEMPLATES:
            with self.subTest(template=name):
                d = self.dialog(name)
                self.assertEqual(d['font'], ('MS Shell Dlg' if name in shell else 'MS Sans Serif', 8))
                self.assertEqual(bool(d['style'] & WS_THICKFRAME), name in resizable)
                if name not in resizable and not name.startswith('IDD_OPTIONS_'):
                    self.assertTrue(d['style'] & DS_MODALFRAME)
                for item in d['items']:
                    self.assertEqual(item[3] & (WS_CHILD | WS_VISIBLE), WS_CHILD | WS_VISIBLE)
        window = self.dialog('IDD_PLUGIN_WINDOW')
        self.assertEqual((window['rect'], window['caption']), ((935, 350, 144, 20), 'Tarnlink - Photoshop'))
        self.assertEqual(self.dialog('IDD_OPTIONS_CHECKIN_PAGE')['rect'][2:], (235, 177))
        self.assertEqual(self.dialog('IDD_OPTIONS_OPEN_PAGE')['rect'][2:], (235, 251))
        resolve = self.dialog('IDD_RESOLVE')['items']
        self.assertEqual(resolve[2][2], 'Check in your &version, superseding the changes in the current depot version.')
        self.assertEqual(resolve[2][4], (5, 35, 262, 10))

    def test_look_in_bitmaps(self):
        for name in ('IDB_LOOKIN_FOLDER', 'IDB_LOOKIN_OPEN_FOLDER', 'IDB_LOOKIN_DEPOT'):
            with self.subTest(bitmap=name):
                _, body = self.res[(RT_BITMAP, self.ids[name])]
                size, width, height, planes, bits = struct.unpack_from('<IiiHH', body, 0)
                self.assertEqual((size, width, abs(height), planes, bits), (40, 21, 13, 1, 24))
                self.assertEqual(len(body), 40 + 13 * align(21 * 3))

    def test_version(self):
        _, body = self.res[(RT_VERSION, 1)]
        self.assertIn('VS_VERSION_INFO'.encode('utf-16-le'), body)
        self.assertIn('2026.1.304.3412'.encode('utf-16-le'), body)


if __name__ == '__main__':
    RES, SOURCE_DIR = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1])
