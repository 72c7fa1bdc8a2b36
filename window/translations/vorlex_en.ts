<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ja">
<context>
    <name>vorlex::ActionsController</name>
    <message>
        <source>ほかのファイル操作の途中です。終わってからもう一度どうぞ。</source>
        <translation>Another file action is under way. Try again once it is over.</translation>
    </message>
    <message numerus="yes">
        <source>%Ln 個のファイル（%1）をゴミ箱に移動しますか？</source>
        <translation>
            <numerusform>Move %Ln file (%1) to the trash?</numerusform>
            <numerusform>Move %Ln files (%1) to the trash?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln 個のファイル（%1）を、残すコピーへのハードリンクに置き換えますか？</source>
        <translation>
            <numerusform>Replace %Ln file (%1) with a hard link to its kept copy?</numerusform>
            <numerusform>Replace %Ln files (%1) with hard links to their kept copies?</numerusform>
        </translation>
    </message>
    <message>
        <source>どのファイルも、同じ中身の残すコピーへのリンクになります（→ の右が残すコピー）。</source>
        <translation>Each file becomes a link to the kept copy of the same bytes (the kept copy is right of the →).</translation>
    </message>
    <message>
        <source>%1 → %2</source>
        <translation>%1 → %2</translation>
    </message>
    <message numerus="yes">
        <source>ほか %Ln 個</source>
        <translation>
            <numerusform>and %Ln more</numerusform>
            <numerusform>and %Ln more</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>ほかの %Ln 個のファイルにはこの操作ができないので、そのままにします。</source>
        <translation>
            <numerusform>%Ln other file cannot take this action and is left as it is.</numerusform>
            <numerusform>%Ln other files cannot take this action and are left as they are.</numerusform>
        </translation>
    </message>
    <message>
        <source>ゴミ箱に移動</source>
        <translation>Move to Trash</translation>
    </message>
    <message>
        <source>リンクに置き換え</source>
        <translation>Replace with Links</translation>
    </message>
    <message>
        <source>ゴミ箱に移動できませんでした</source>
        <translation>The file could not be moved to the trash</translation>
    </message>
    <message>
        <source>ハードリンクに置き換えられませんでした</source>
        <translation>The file could not be replaced with a hard link</translation>
    </message>
    <message numerus="yes">
        <source>%Ln 個のファイルをゴミ箱に移動しました。</source>
        <translation>
            <numerusform>Moved %Ln file to the trash.</numerusform>
            <numerusform>Moved %Ln files to the trash.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln 個のファイルを残すコピーへのハードリンクに置き換えました。</source>
        <translation>
            <numerusform>Replaced %Ln file with a hard link to its kept copy.</numerusform>
            <numerusform>Replaced %Ln files with hard links to their kept copies.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln 個のファイルはそのままです：</source>
        <translation>
            <numerusform>%Ln file was left as it was:</numerusform>
            <numerusform>%Ln files were left as they were:</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1（%Ln 個）</source>
        <translation>
            <numerusform>%1 (%Ln file)</numerusform>
            <numerusform>%1 (%Ln files)</numerusform>
        </translation>
    </message>
    <message>
        <source>作業が途中で止まりました：%1</source>
        <translation>The work stopped partway: %1</translation>
    </message>
    <message>
        <source>同じ中身の同名ファイルがありません</source>
        <translation>No namesake has the same bytes</translation>
    </message>
    <message>
        <source>同じ中身のファイルがすべて選ばれていて、残すコピーがありません</source>
        <translation>Every copy of it is selected, so none would be kept</translation>
    </message>
    <message>
        <source>作業が止まったので、手を付けていません</source>
        <translation>The work stopped before its turn</translation>
    </message>
    <message>
        <source>調べたあとで変わっています。調べ直してください</source>
        <translation>It has changed since the scan. Scan again.</translation>
    </message>
    <message>
        <source>そのフォルダーを調べたときのようには開けません（%1）</source>
        <translation>Its folder cannot be opened as the scan found it (%1)</translation>
    </message>
    <message>
        <source>そのファイルシステムに使えるゴミ箱がありません（%1）</source>
        <translation>No trash can take it on its file system (%1)</translation>
    </message>
    <message>
        <source>残すコピーとは別のファイルシステムにあります</source>
        <translation>It is on another file system than its kept copy</translation>
    </message>
    <message>
        <source>このファイルか残すコピーの中身が、比べたときと違います</source>
        <translation>Its bytes or its kept copy&apos;s differ from those compared</translation>
    </message>
    <message>
        <source>すでに残すコピーと同じファイルです</source>
        <translation>It is its kept copy already (one file under two names)</translation>
    </message>
    <message>
        <source>残すファイルです</source>
        <translation>It is the file kept</translation>
    </message>
    <message>
        <source>システムが受け付けませんでした</source>
        <translation>The system refused</translation>
    </message>
</context>
<context>
    <name>vorlex::CommandLine</name>
    <message>
        <source>ドライブの中で名前がまったく同じファイルを探します。</source>
        <translation>Finds the files on a drive that share exactly the same name.</translation>
    </message>
    <message>
        <source>DIR</source>
        <translation>DIR</translation>
    </message>
    <message>
        <source>DIR から始める（DIR と同じ）</source>
        <translation>start on DIR (the same as DIR)</translation>
    </message>
    <message>
        <source>スキャンするフォルダー（既定：カレントディレクトリのボリューム）</source>
        <translation>the folder to scan (default: the volume of the current directory)</translation>
    </message>
    <message>
        <source>[DIR]</source>
        <translation>[DIR]</translation>
    </message>
    <message>
        <source>フォルダーは 1 つだけ指定できます</source>
        <translation>only one folder can be given</translation>
    </message>
    <message>
        <source>フォルダーではありません</source>
        <translation>Not a folder</translation>
    </message>
    <message>
        <source>このフォルダーはスキャンできません。</source>
        <translation>This folder cannot be scanned.</translation>
    </message>
</context>
<context>
    <name>vorlex::DesktopLinks</name>
    <message>
        <source>ファイルを開けませんでした</source>
        <translation>Could not open the file</translation>
    </message>
    <message>
        <source>フォルダーを開けるファイルマネージャーがありません。</source>
        <translation>There is no file manager to open the folder.</translation>
    </message>
    <message>
        <source>フォルダーを開けませんでした</source>
        <translation>Could not open the folder</translation>
    </message>
</context>
<context>
    <name>vorlex::DriveChooser</name>
    <message>
        <source>フォルダーを選択...</source>
        <translation>Choose a folder...</translation>
    </message>
    <message>
        <source>%1（%2）</source>
        <translation>%1 (%2)</translation>
    </message>
</context>
<context>
    <name>vorlex::MainWindow</name>
    <message>
        <source>スキャンするフォルダー</source>
        <translation>Folder to Scan</translation>
    </message>
    <message>
        <source>スタート(&amp;S)</source>
        <translation>&amp;Start</translation>
    </message>
    <message>
        <source>閉じる(&amp;C)</source>
        <translation>&amp;Close</translation>
    </message>
    <message>
        <source>保存(&amp;L)</source>
        <translation>Save &amp;Log</translation>
    </message>
    <message>
        <source>オプション(&amp;O)...</source>
        <translation>&amp;Options...</translation>
    </message>
    <message>
        <source>エクスポート(&amp;E)...</source>
        <translation>&amp;Export...</translation>
    </message>
    <message>
        <source>中止(&amp;S)</source>
        <translation>&amp;Stop</translation>
    </message>
    <message>
        <source>スキャンを中止しました。</source>
        <translation>Scan stopped.</translation>
    </message>
    <message>
        <source>ドライブを読み取れませんでした</source>
        <translation>The drive could not be read</translation>
    </message>
    <message>
        <source>ログを保存しました：%1</source>
        <translation>Log saved: %1</translation>
    </message>
    <message>
        <source>ログファイルを保存できませんでした。</source>
        <translation>The log file could not be saved.</translation>
    </message>
    <message>
        <source>CSV (*.csv)</source>
        <translation>CSV (*.csv)</translation>
    </message>
    <message>
        <source>JSON Lines (*.jsonl)</source>
        <translation>JSON Lines (*.jsonl)</translation>
    </message>
    <message>
        <source>エクスポート</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>エクスポートしました：%1</source>
        <translation>Exported: %1</translation>
    </message>
    <message>
        <source>レポートをエクスポートできませんでした。</source>
        <translation>The report could not be exported.</translation>
    </message>
    <message>
        <source>検索したファイル数＝%1</source>
        <translation>Files found: %1</translation>
    </message>
    <message>
        <source>総ファイル数＝%1</source>
        <translation>Total files: %1</translation>
    </message>
    <message>
        <source>読み取れなかったフォルダー：%1</source>
        <translation>Folders that could not be read: %1</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>ほか %1</source>
        <translation>%1 more</translation>
    </message>
    <message>
        <source>Vorlex２</source>
        <translation>Vorlex２</translation>
    </message>
    <message>
        <source>%1 — %2</source>
        <translation>%1 — %2</translation>
    </message>
    <message>
        <source>パスをコピー</source>
        <translation>Copy Path</translation>
    </message>
    <message>
        <source>行をコピー</source>
        <translation>Copy Line</translation>
    </message>
    <message>
        <source>ファイルを開く</source>
        <translation>Open File</translation>
    </message>
    <message>
        <source>フォルダーを開く</source>
        <translation>Open Folder</translation>
    </message>
    <message>
        <source>ファイルマネージャーで表示</source>
        <translation>Show in File Manager</translation>
    </message>
    <message>
        <source>ゴミ箱に移動...</source>
        <translation>Move to Trash...</translation>
    </message>
    <message>
        <source>ゴミ箱に移動しました：%1</source>
        <translation>Moved to the trash: %1</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Unknown error</translation>
    </message>
    <message>
        <source>コピーのあるファイル＝%1    一つずつ残して空くサイズ＝%2 KB</source>
        <translation>Files with a copy: %1    Freed keeping one of each: %2 KB</translation>
    </message>
    <message>
        <source>中身を比べています…</source>
        <translation>Comparing contents…</translation>
    </message>
    <message numerus="yes">
        <source>%n 個のファイルは読めないか変わっていたので、中身を比べていません。</source>
        <translation>
            <numerusform>%n file could not be read or had changed; its contents were not compared.</numerusform>
            <numerusform>%n files could not be read or had changed; their contents were not compared.</numerusform>
        </translation>
    </message>
    <message>
        <source>中身を比べられなかったファイル：%1</source>
        <translation>Files whose contents could not be compared: %1</translation>
    </message>
    <message>
        <source>調べたあとで変わった</source>
        <translation>Changed since the scan</translation>
    </message>
    <message>
        <source>ログを保存しています…</source>
        <translation>Saving the log…</translation>
    </message>
    <message>
        <source>前の書き出しがまだ終わっていません。</source>
        <translation>The previous file is still being written.</translation>
    </message>
    <message>
        <source>エクスポートしています…</source>
        <translation>Exporting…</translation>
    </message>
    <message>
        <source>通常のファイルではありません。FIFO やデバイスには書き出しません。</source>
        <translation>Not a regular file. Nothing is written to a FIFO or a device.</translation>
    </message>
    <message>
        <source>設定ファイル %1 は通常のファイルではないので使いません。設定は閉じるまでのあいだだけ保たれます。</source>
        <translation>The settings file %1 is not a regular file and is left alone; settings are kept only until the window closes.</translation>
    </message>
    <message>
        <source>スキャンを中止しています…</source>
        <translation>Stopping the scan…</translation>
    </message>
    <message numerus="yes">
        <source>同名ファイル＝%n組&#x3000;&#x3000;そのファイル数＝%1    その合計サイズ＝%2 KB</source>
        <translation>
            <numerusform>Same names: %n group    Their files: %1    Their size: %2 KB</numerusform>
            <numerusform>Same names: %n groups    Their files: %1    Their size: %2 KB</numerusform>
        </translation>
    </message>
    <message>
        <source>ページ(&amp;P)</source>
        <translation>&amp;Page</translation>
    </message>
    <message>
        <source>表(&amp;T)</source>
        <translation>&amp;Table</translation>
    </message>
    <message>
        <source>絞り込み(&amp;F)</source>
        <translation>&amp;Filter</translation>
    </message>
    <message>
        <source>印をつける</source>
        <translation>Mark</translation>
    </message>
    <message>
        <source>表示(&amp;V)</source>
        <translation>&amp;View</translation>
    </message>
    <message>
        <source>%1 / %2 個を処理しています…</source>
        <translation>Working on %1 of %2…</translation>
    </message>
    <message numerus="yes">
        <source>%n 個のファイルをゴミ箱に移動しました。</source>
        <translation>
            <numerusform>Moved %n file to the trash.</numerusform>
            <numerusform>Moved %n files to the trash.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n 個のファイルを残すコピーへのハードリンクに置き換えました。</source>
        <translation>
            <numerusform>Replaced %n file with a hard link to its kept copy.</numerusform>
            <numerusform>Replaced %n files with hard links to their kept copies.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>vorlex::OptionsDialog</name>
    <message>
        <source>大文字小文字を無視</source>
        <translation>ignore case</translation>
    </message>
    <message>
        <source>正規化</source>
        <translation>normalize</translation>
    </message>
    <message>
        <source>拡張子を無視</source>
        <translation>ignore extension</translation>
    </message>
    <message>
        <source>同じサイズ</source>
        <translation>same size</translation>
    </message>
    <message>
        <source>%1 以上</source>
        <translation>at least %1</translation>
    </message>
    <message>
        <source>除外：%1</source>
        <translation>excluding %1</translation>
    </message>
    <message>
        <source>深さ %1</source>
        <translation>depth %1</translation>
    </message>
    <message>
        <source>・</source>
        <translation>, </translation>
    </message>
    <message>
        <source>オプション</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>同じ名前とみなす条件</source>
        <translation>What counts as the same name</translation>
    </message>
    <message>
        <source>大文字と小文字を区別しない（IMG.JPG = img.jpg）</source>
        <translation>Ignore case (IMG.JPG = img.jpg)</translation>
    </message>
    <message>
        <source>Unicode の正規化をそろえる（NFC と NFD の café）</source>
        <translation>Normalize Unicode (café in NFC = café in NFD)</translation>
    </message>
    <message>
        <source>拡張子を無視する（report.docx = report.pdf）</source>
        <translation>Ignore the extension (report.docx = report.pdf)</translation>
    </message>
    <message>
        <source>サイズも同じ</source>
        <translation>Same size too</translation>
    </message>
    <message>
        <source>記録するファイル</source>
        <translation>Which files are recorded</translation>
    </message>
    <message>
        <source>0、1500、500K、1M、2G</source>
        <translation>0, 1500, 500K, 1M, 2G</translation>
    </message>
    <message>
        <source>これより小さいファイルは記録しません（バイト数、または K、M、G 付きの数）</source>
        <translation>Files smaller than this are not recorded (bytes, or a number with K, M or G)</translation>
    </message>
    <message>
        <source>この名前のファイルは記録せず、フォルダーには入りません。1 行に 1 つ、* ? [ ] が使えます</source>
        <translation>Files of these names are not recorded, folders not entered. One name a line; * ? [ ] match as in the shell</translation>
    </message>
    <message>
        <source>ドライブのルートから何階層下まで記録するか（0：ルートのファイルだけ）</source>
        <translation>How many levels below the drive&apos;s root are recorded (0: the root&apos;s files only)</translation>
    </message>
    <message>
        <source>最小サイズ(&amp;M)：</source>
        <translation>Least &amp;size:</translation>
    </message>
    <message>
        <source>除外する名前(&amp;X)：</source>
        <translation>E&amp;xcluded names:</translation>
    </message>
    <message>
        <source>深さ(&amp;D)：</source>
        <translation>&amp;Depth:</translation>
    </message>
    <message>
        <source>中身を比較</source>
        <translation>compare contents</translation>
    </message>
    <message>
        <source>中身も比べる（同じサイズの同名ファイルがコピーかどうか）</source>
        <translation>Compare contents too (which same-name files of one size are copies)</translation>
    </message>
    <message>
        <source>バイトまで同じファイルの行に [=1]、[=2]… と印を付けます。ファイルを読むので時間がかかります</source>
        <translation>Marks the lines of byte-identical files [=1], [=2]…; the files are read, which takes longer</translation>
    </message>
    <message>
        <source>ファイルの中身</source>
        <translation>File contents</translation>
    </message>
    <message>
        <source>サイズを入れてください（0 で全部のファイル）</source>
        <translation>Enter a size (0 for every file)</translation>
    </message>
    <message>
        <source>サイズはバイト数か、K、M、G を付けた数で入れてください（空白なし）</source>
        <translation>Enter the size in bytes, or a number with K, M or G (no spaces)</translation>
    </message>
    <message>
        <source>大きすぎるサイズです</source>
        <translation>The size is too large</translation>
    </message>
</context>
<context>
    <name>vorlex::OutcomeText</name>
    <message>
        <source>ログのフォルダー %1 がシンボリックリンクなので、保存しません。</source>
        <translation>The log folder %1 is a symbolic link, so nothing is saved there.</translation>
    </message>
    <message>
        <source>ドライブのフォルダーが、スキャンしたときのフォルダーではなくなっています。</source>
        <translation>The drive&apos;s folder is no longer the folder that was scanned.</translation>
    </message>
    <message>
        <source>複数のドライブを調べたレポートは保存しません。</source>
        <translation>A report of several drives is not saved.</translation>
    </message>
</context>
<context>
    <name>vorlex::ReportTableModel</name>
    <message>
        <source>名前</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>フォルダー</source>
        <translation>Folder</translation>
    </message>
    <message>
        <source>サイズ</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>更新日時</source>
        <translation>Modified</translation>
    </message>
    <message>
        <source>コピー</source>
        <translation>Copy</translation>
    </message>
    <message numerus="yes">
        <source>%n 個のファイル</source>
        <translation>
            <numerusform>%n file</numerusform>
            <numerusform>%n files</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n 個がコピー</source>
        <translation>
            <numerusform>%n copy</numerusform>
            <numerusform>%n copies</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>vorlex::ResultTablePanel</name>
    <message>
        <source>名前かパスで絞り込む (Ctrl+F)</source>
        <translation>Filter by name or path (Ctrl+F)</translation>
    </message>
    <message>
        <source>報告の順</source>
        <translation>Report order</translation>
    </message>
    <message>
        <source>ファイル数の多い順</source>
        <translation>Most files first</translation>
    </message>
    <message>
        <source>合計サイズの大きい順</source>
        <translation>Largest total first</translation>
    </message>
    <message>
        <source>空くサイズの大きい順</source>
        <translation>Most space freed first</translation>
    </message>
    <message>
        <source>グループの並べ方</source>
        <translation>How the groups are ordered</translation>
    </message>
    <message>
        <source>印(&amp;M)</source>
        <translation>&amp;Mark</translation>
    </message>
    <message>
        <source>操作(&amp;A)</source>
        <translation>&amp;Act</translation>
    </message>
    <message>
        <source>印のファイルをゴミ箱に移動...</source>
        <translation>Move Marked Files to Trash...</translation>
    </message>
    <message>
        <source>印のコピーを残すファイルへのハードリンクにする...</source>
        <translation>Replace Marked Copies with Hard Links...</translation>
    </message>
    <message>
        <source>各グループの一番新しいもの以外に印</source>
        <translation>Mark All but the Newest of Each Group</translation>
    </message>
    <message>
        <source>各グループの一番古いもの以外に印</source>
        <translation>Mark All but the Oldest of Each Group</translation>
    </message>
    <message>
        <source>各グループの最初のもの以外に印</source>
        <translation>Mark All but the First of Each Group</translation>
    </message>
    <message>
        <source>コピーを一つずつ残して印</source>
        <translation>Mark All Copies but One of Each</translation>
    </message>
    <message>
        <source>この行のフォルダー以下すべてに印</source>
        <translation>Mark Everything under This Line&apos;s Folder</translation>
    </message>
    <message>
        <source>この行のフォルダー以下はすべて残す</source>
        <translation>Keep Everything under This Line&apos;s Folder</translation>
    </message>
    <message>
        <source>印をすべて消す</source>
        <translation>Clear All Marks</translation>
    </message>
    <message numerus="yes">
        <source>印：%n 個（%1）</source>
        <translation>
            <numerusform>Marked: %n file (%1)</numerusform>
            <numerusform>Marked: %n files (%1)</numerusform>
        </translation>
    </message>
</context>
</TS>
