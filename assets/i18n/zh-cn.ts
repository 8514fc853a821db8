<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>UIView</name>
    <message>
        <source>Reprisa v5.2.1</source>
        <translation>Reprisa v5.2.1</translation>
    </message>
    <message>
        <source>Hotkeys</source>
        <translation>热键</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message>
        <source>Terminate</source>
        <translation>终止</translation>
    </message>
    <message>
        <source>Launch/Pause</source>
        <translation>启动/暂停</translation>
    </message>
    <message>
        <source>Record/Pause</source>
        <translation>录制/暂停</translation>
    </message>
    <message>
        <source>Record</source>
        <translation>录制</translation>
    </message>
    <message>
        <source>Launch</source>
        <translation>启动</translation>
    </message>
    <message>
        <source>Pause Record</source>
        <translation>暂停录制</translation>
    </message>
    <message>
        <source>Ready...</source>
        <translation>就绪...</translation>
    </message>
    <message>
        <source>Cursor Position:</source>
        <translation>光标位置：</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>音量</translation>
    </message>
    <message>
        <source>Config</source>
        <translation>配置</translation>
    </message>
    <message>
        <source>Mouse precision</source>
        <translation>鼠标精度</translation>
    </message>
    <message>
        <source>Theme</source>
        <translation>主题</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>Script</source>
        <translation>脚本</translation>
    </message>
    <message>
        <source>Run times</source>
        <translation>运行次数</translation>
    </message>
    <message>
        <source>Finish</source>
        <translation>完成</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>暂停</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>继续</translation>
    </message>
    <message>
        <source>until stopped</source>
        <translation>直到停止</translation>
    </message>
    <message>
        <source>press a key (Esc cancels)</source>
        <translation>请按键（Esc 取消）</translation>
    </message>
    <message>
        <source>%1 is already the hotkey of %2</source>
        <translation>%1 已是“%2”的热键</translation>
    </message>
    <message>
        <source>A recording is in progress. Save it before closing?</source>
        <translation>正在录制。关闭前要保存吗？</translation>
    </message>
    <message>
        <source>finished</source>
        <translation>已完成</translation>
    </message>
    <message>
        <source>broken</source>
        <translation>已中断</translation>
    </message>
    <message>
        <source>record paused</source>
        <translation>录制已暂停</translation>
    </message>
    <message>
        <source>%1 actions recorded</source>
        <translation>已录制 %1 个动作</translation>
    </message>
    <message>
        <source>%1 running..</source>
        <translation>%1 运行中..</translation>
    </message>
    <message>
        <source>%1 running..... Looptimes [%2/%3]</source>
        <translation>%1 运行中..... 循环次数 [%2/%3]</translation>
    </message>
    <message>
        <source>[paused] %1</source>
        <translation>[已暂停] %1</translation>
    </message>
    <message>
        <source>script not found, please record first!</source>
        <translation>未找到脚本，请先录制！</translation>
    </message>
    <message>
        <source>failed: the script could not be read, see the log view</source>
        <translation>失败：无法读取脚本，请查看日志视图</translation>
    </message>
    <message>
        <source>failed: script run failed, please check your log file</source>
        <translation>失败：脚本运行失败，请检查日志文件</translation>
    </message>
    <message>
        <source>recording not saved, see the log view</source>
        <translation>录制未保存，请查看日志视图</translation>
    </message>
    <message>
        <source>the previous run is still ending, please try again</source>
        <translation>上一次运行仍在结束中，请稍后再试</translation>
    </message>
    <message>
        <source>Cursor pos: (%1, %2)</source>
        <translation>光标位置: (%1, %2)</translation>
    </message>
    <message>
        <source>Playback</source>
        <translation>播放</translation>
    </message>
    <message>
        <source>Speed</source>
        <translation>速度</translation>
    </message>
    <message>
        <source>Scripts</source>
        <translation>脚本</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>Open the scripts folder</source>
        <translation>打开脚本文件夹</translation>
    </message>
    <message>
        <source>Delete the selected script...</source>
        <translation>删除所选脚本...</translation>
    </message>
    <message>
        <source>Capture an anchor image...</source>
        <translation>截取锚点图像...</translation>
    </message>
    <message>
        <source>Screen capture not available on this backend</source>
        <translation>此后端无法截取屏幕</translation>
    </message>
    <message>
        <source>The screen could not be captured, please check the log file</source>
        <translation>无法截取屏幕，请查看日志文件</translation>
    </message>
    <message>
        <source>Save the anchor image</source>
        <translation>保存锚点图像</translation>
    </message>
    <message>
        <source>PNG images (*.png)</source>
        <translation>PNG 图像 (*.png)</translation>
    </message>
    <message>
        <source>Anchor image saved: %1</source>
        <translation>锚点图像已保存：%1</translation>
    </message>
    <message>
        <source>The anchor image could not be saved, please check the log file</source>
        <translation>无法保存锚点图像，请查看日志文件</translation>
    </message>
    <message>
        <source>About Reprisa</source>
        <translation>关于 Reprisa</translation>
    </message>
    <message>
        <source>Reprisa %1
Records keyboard and mouse input into scripts and plays them back.</source>
        <translation>Reprisa %1
将键盘和鼠标输入录制为脚本并回放。</translation>
    </message>
    <message>
        <source>Delete script</source>
        <translation>删除脚本</translation>
    </message>
    <message>
        <source>Delete the script %1? This cannot be undone.</source>
        <translation>删除脚本 %1？此操作无法撤销。</translation>
    </message>
    <message>
        <source>step %1 of %2, pass %3 of %4, %5 s of %6 s</source>
        <translation>第 %1/%2 步，第 %3/%4 遍，%5 秒/%6 秒</translation>
    </message>
    <message>
        <source>Close and minimise to the tray</source>
        <translation>关闭和最小化到托盘</translation>
    </message>
    <message>
        <source>Show window</source>
        <translation>显示窗口</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>恢复</translation>
    </message>
    <message>
        <source>%1 hotkey</source>
        <translation>%1 热键</translation>
    </message>
    <message>
        <source>Manage the script file</source>
        <translation>管理脚本文件</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>日志</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>Cannot open the scripts folder</source>
        <translation>无法打开脚本文件夹</translation>
    </message>
    <message>
        <source>No program to open folders was found. The scripts are in %1</source>
        <translation>找不到可打开文件夹的程序。脚本位于 %1</translation>
    </message>
    <message>
        <source>Reprisa - %1
%2</source>
        <translation>Reprisa - %1
%2</translation>
    </message>
    <message>
        <source>no script</source>
        <translation>没有脚本</translation>
    </message>
    <message>
        <source>%1 (speed %2x)</source>
        <translation>%1（速度 %2 倍）</translation>
    </message>
    <message>
        <source>An error occurred during runtime</source>
        <translation>运行时发生错误</translation>
    </message>
    <message>
        <source>An error occurred while parsing script</source>
        <translation>解析脚本时发生错误</translation>
    </message>
    <message>
        <source>script run failed, please check your log file</source>
        <translation>脚本运行失败，请查看日志文件</translation>
    </message>
    <message>
        <source>An error occurred while calling %1, please check log file</source>
        <translation>调用%1时发生错误，请检查程序日志</translation>
    </message>
    <message>
        <source>Recording is not possible: %1</source>
        <translation>无法录制：%1</translation>
    </message>
    <message>
        <source>Cannot delete '%1': %2</source>
        <translation>无法删除“%1”：%2</translation>
    </message>
    <message>
        <source>No script to manage</source>
        <translation>没有可管理的脚本</translation>
    </message>
    <message>
        <source>There is no script in %1 yet: record one, or put a .json5 or .txt file there.</source>
        <translation>%1 中还没有脚本：请先录制一个，或放入一个 .json5 或 .txt 文件。</translation>
    </message>
    <message>
        <source>Recording not started: the status line still reports a run or a recording.</source>
        <translation>未开始录制：状态栏仍显示运行或录制。</translation>
    </message>
</context>
<context>
    <name>Dialog</name>
    <message>
        <source>Dialog</source>
        <translation>对话框</translation>
    </message>
    <message>
        <source>File Manage</source>
        <translation>文件管理</translation>
    </message>
    <message>
        <source>file name</source>
        <translation>文件名</translation>
    </message>
    <message>
        <source>choice</source>
        <translation>选择</translation>
    </message>
    <message>
        <source>edit</source>
        <translation>编辑</translation>
    </message>
    <message>
        <source>rename</source>
        <translation>重命名</translation>
    </message>
    <message>
        <source>PINFN</source>
        <translation>请输入新的文件名</translation>
    </message>
    <message>
        <source>FNF</source>
        <translation>文件未找到，或没有可打开它的程序</translation>
    </message>
    <message>
        <source>FNCBEOS</source>
        <translation>文件名不能为空，也不能只有空格</translation>
    </message>
    <message>
        <source>Success</source>
        <translation>重命名成功</translation>
    </message>
    <message>
        <source>A file with this name already exists; nothing was renamed.</source>
        <translation>已存在同名文件，未重命名。</translation>
    </message>
    <message>
        <source>A name cannot contain a path separator.</source>
        <translation>文件名不能包含路径分隔符。</translation>
    </message>
    <message>
        <source>A name cannot be . or ..</source>
        <translation>文件名不能是 . 或 ..。</translation>
    </message>
    <message>
        <source>Choose a script</source>
        <translation>选择脚本</translation>
    </message>
    <message>
        <source>Scripts</source>
        <translation>脚本</translation>
    </message>
    <message>
        <source>Cannot choose the script</source>
        <translation>无法选择脚本</translation>
    </message>
    <message>
        <source>Only the scripts in %1 can be chosen.</source>
        <translation>只能选择 %1 中的脚本。</translation>
    </message>
    <message>
        <source>Cannot edit the script</source>
        <translation>无法编辑脚本</translation>
    </message>
    <message>
        <source>File not found: %1</source>
        <translation>找不到文件：%1</translation>
    </message>
    <message>
        <source>No program to open the file was found (%1 did not start).</source>
        <translation>找不到可打开该文件的程序（%1 未能启动）。</translation>
    </message>
    <message>
        <source>Cannot rename the script</source>
        <translation>无法重命名脚本</translation>
    </message>
    <message>
        <source>Script renamed</source>
        <translation>脚本已重命名</translation>
    </message>
</context>
</TS>
