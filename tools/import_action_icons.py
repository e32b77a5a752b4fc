#!/usr/bin/env python3
# Copies the action images of the main window from the Adwaita icon theme
# (Debian package adwaita-icon-theme; CC-BY-SA-3.0 or LGPL-3, see
# tools/LICENSE-Adwaita.txt) into src/Korvane/View/icons as
# "<image name>_<size>" (PNG data, no extension, as the resources are
# named) for the sizes 16, 24 and 32. A name mapped to None has a drawing
# of our own, "<image name>.svg" beside them (rendered at every size), so that
# no two actions with images of their own look alike.
import os, shutil, sys

THEME = '/usr/share/icons/Adwaita'
OUT = os.path.join(os.path.dirname(__file__), '..', 'src', 'Korvane', 'View', 'icons')

MAP = {
    'pngApply': 'emblems/emblem-ok', 'pngBeginTransaction': None,
    'pngBrowseExtensions': 'mimetypes/application-x-addon', 'pngBuildAndExecuteSQL': 'actions/system-run',
    'pngBuildSQL': 'categories/applications-engineering', 'pngCancel': 'actions/process-stop',
    'pngChart': 'mimetypes/x-office-presentation', 'pngCheckForNewVersion': 'actions/view-refresh',
    'pngClear': 'actions/edit-clear', 'pngCloseSQLTab': 'ui/window-close',
    'pngCommentText': 'actions/format-text-italic', 'pngCommit': 'emblems/emblem-default',
    'pngConvertToStrict': 'status/changes-prevent', 'pngCopy': 'actions/edit-copy', 'pngCut': 'actions/edit-cut',
    'pngDataTransferWizard': 'actions/send-to', 'pngDatabaseBackup': 'actions/document-save-as',
    'pngDatabaseCheck': 'actions/tools-check-spelling', 'pngDatabaseCompare': 'actions/view-dual',
    'pngDatabaseRefresh': None, 'pngDatabaseReopen': 'actions/document-open-recent',
    'pngDatabaseRepair': 'actions/error-correct', 'pngDatabaseVacuum': 'actions/edit-clear-all',
    'pngDecreaseFontSize': 'actions/zoom-out', 'pngDeleteItem': 'actions/edit-delete',
    'pngEmptyTable': 'actions/list-remove-all', 'pngExecuteSQL': 'actions/media-playback-start',
    'pngExecuteScript': None, 'pngExplainQueryPlan': 'actions/view-list-ordered',
    'pngExportToODS': 'mimetypes/x-office-spreadsheet', 'pngExportToSQL': 'mimetypes/text-x-generic',
    'pngFileAttach': None, 'pngFileClose': 'actions/document-revert', 'pngFileCloseAll': None,
    'pngFileExit': 'actions/application-exit', 'pngFileLoadExtension': None,
    'pngFileNew': 'actions/document-new', 'pngFileOpen': 'actions/document-open',
    'pngFileSetEncryptionKey': None, 'pngFind': 'actions/edit-find',
    'pngFindNext': 'actions/go-down', 'pngFirst': 'actions/go-first', 'pngFullScreen': 'actions/view-fullscreen', 'pngFindPrev': 'actions/go-up', 'pngFormatSQL': 'actions/format-justify-left',
    'pngGenerateRandomData': 'categories/applications-games', 'pngGenerateStatement': 'actions/insert-text',
    'pngHelpAbout': 'actions/help-about', 'pngHelpContents': 'apps/help-contents', 'pngHexEditor': 'actions/view-grid',
    'pngImageEditor': 'mimetypes/image-x-generic', 'pngIncreaseFontSize': 'actions/zoom-in',
    'pngKorvaneHomepage': 'actions/go-home', 'pngLast': 'actions/go-last', 'pngLoadLayout': 'actions/view-restore',
    'pngLoadSQLScript': None, 'pngLoadScript': None,
    'pngNewSQLTab': 'actions/tab-new', 'pngNewScript': None, 'pngNewTable': 'actions/list-add',
    'pngNewView': 'actions/view-reveal', 'pngNext': 'actions/go-next', 'pngPrev': 'actions/go-previous', 'pngNewVirtualTable': 'actions/insert-object',
    'pngPageSetup': 'actions/document-page-setup', 'pngPaste': 'actions/edit-paste',
    'pngPreview': 'actions/document-print-preview', 'pngPrint': 'actions/document-print',
    'pngPrintSetup': None, 'pngRecordEditor': 'actions/document-edit',
    'pngReindexAllTables': 'actions/view-sort-ascending', 'pngReindexTable': 'actions/view-sort-descending',
    'pngReleaseSavepoint': None, 'pngRenameDatabase': None,
    'pngRenameTable': None, 'pngReplace': 'actions/edit-find-replace',
    'pngRollback': 'actions/edit-undo', 'pngRollbackToSavepoint': None,
    'pngSQLiteHomepage': 'legacy/web-browser', 'pngSQLiteOnlineHelp': 'legacy/help-browser',
    'pngSaveLayout': None, 'pngSaveSQLScript': 'actions/document-save',
    'pngSaveScript': None, 'pngSavepoint': 'actions/bookmark-new',
    'pngSelectAll': 'actions/edit-select-all', 'pngSelectColumns': 'actions/view-list',
    'pngSendFeedback': 'actions/mail-send', 'pngSetCellsToNull': None,
    'pngSetCellsToValue': 'actions/insert-text', 'pngStopQuery': 'actions/media-playback-stop',
    'pngTab': None, 'pngTableExport': 'actions/document-send', 'pngTableImport': 'actions/go-bottom',
    'pngTextEditor': 'legacy/text-editor', 'pngThumbnail': None, 'pngToolsOptions': 'categories/preferences-system',
    'pngTree': 'actions/view-list-bullet', 'pngUnloadExtension': 'actions/list-remove',
    'pngZoom_in': None, 'pngZoom_out': None,
    'pngbold': 'actions/format-text-bold', 'pngitalic': 'actions/format-text-italic',
    'pngunderline': 'actions/format-text-underline', 'pngfont': 'actions/font-select',
    'pngpagenum': None, 'pngnumpages': None, 'pngtime': None, 'pngdate': None, 'pngtitle': None,
}

def source(rel, size):
    base = os.path.join(THEME, '%dx%d' % (size, size), rel)
    for suffix in ('-symbolic.symbolic.png', '.png'):
        if os.path.exists(base + suffix):
            return base + suffix
    return None

missing = []
for name, rel in MAP.items():
    if rel is None:
        continue
    for size in (16, 24, 32):
        src = source(rel, size)
        if not src:
            missing.append('%s %s %d' % (name, rel, size))
            continue
        shutil.copyfile(src, os.path.join(OUT, '%s_%d' % (name, size)))
if missing:
    print('missing:', *missing, sep='\n  ')
    sys.exit(1)
