<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>UIView</name>
    <message>
        <source>Reprisa v5.2.1</source>
        <translation>Reprisa v5.2.1</translation>
    </message>
    <message>
        <source>Hotkeys</source>
        <translation>Hotkeys</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>Terminate</source>
        <translation>Terminate</translation>
    </message>
    <message>
        <source>Launch/Pause</source>
        <translation>Launch/Pause</translation>
    </message>
    <message>
        <source>Record/Pause</source>
        <translation>Record/Pause</translation>
    </message>
    <message>
        <source>Record</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>Launch</source>
        <translation>Launch</translation>
    </message>
    <message>
        <source>Pause Record</source>
        <translation>Pause Record</translation>
    </message>
    <message>
        <source>Ready...</source>
        <translation>Ready...</translation>
    </message>
    <message>
        <source>Cursor Position:</source>
        <translation>Cursor Position:</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>Volume</translation>
    </message>
    <message>
        <source>Config</source>
        <translation>Config</translation>
    </message>
    <message>
        <source>Mouse precision</source>
        <translation>Mouse precision</translation>
    </message>
    <message>
        <source>Theme</source>
        <translation>Theme</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>Script</source>
        <translation>Script</translation>
    </message>
    <message>
        <source>Run times</source>
        <translation>Run times</translation>
    </message>
    <message>
        <source>Finish</source>
        <translation>Finish</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Continue</translation>
    </message>
    <message>
        <source>until stopped</source>
        <translation>until stopped</translation>
    </message>
    <message>
        <source>press a key (Esc cancels)</source>
        <translation>press a key (Esc cancels)</translation>
    </message>
    <message>
        <source>%1 is already the hotkey of %2</source>
        <translation>%1 is already the hotkey of %2</translation>
    </message>
    <message>
        <source>A recording is in progress. Save it before closing?</source>
        <translation>A recording is in progress. Save it before closing?</translation>
    </message>
    <message>
        <source>finished</source>
        <translation>finished</translation>
    </message>
    <message>
        <source>broken</source>
        <translation>broken</translation>
    </message>
    <message>
        <source>record paused</source>
        <translation>record paused</translation>
    </message>
    <message>
        <source>%1 actions recorded</source>
        <translation>%1 actions recorded</translation>
    </message>
    <message>
        <source>%1 running..</source>
        <translation>%1 running..</translation>
    </message>
    <message>
        <source>%1 running..... Looptimes [%2/%3]</source>
        <translation>%1 running..... Looptimes [%2/%3]</translation>
    </message>
    <message>
        <source>[paused] %1</source>
        <translation>[paused] %1</translation>
    </message>
    <message>
        <source>script not found, please record first!</source>
        <translation>script not found, please record first!</translation>
    </message>
    <message>
        <source>failed: the script could not be read, see the log view</source>
        <translation>failed: the script could not be read, see the log view</translation>
    </message>
    <message>
        <source>failed: script run failed, please check your log file</source>
        <translation>failed: script run failed, please check your log file</translation>
    </message>
    <message>
        <source>recording not saved, see the log view</source>
        <translation>recording not saved, see the log view</translation>
    </message>
    <message>
        <source>the previous run is still ending, please try again</source>
        <translation>the previous run is still ending, please try again</translation>
    </message>
    <message>
        <source>Cursor pos: (%1, %2)</source>
        <translation>Cursor pos: (%1, %2)</translation>
    </message>
    <message>
        <source>Playback</source>
        <translation>Playback</translation>
    </message>
    <message>
        <source>Speed</source>
        <translation>Speed</translation>
    </message>
    <message>
        <source>Scripts</source>
        <translation>Scripts</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Open the scripts folder</source>
        <translation>Open the scripts folder</translation>
    </message>
    <message>
        <source>Delete the selected script...</source>
        <translation>Delete the selected script...</translation>
    </message>
    <message>
        <source>Capture an anchor image...</source>
        <translation>Capture an anchor image...</translation>
    </message>
    <message>
        <source>Screen capture not available on this backend</source>
        <translation>Screen capture not available on this backend</translation>
    </message>
    <message>
        <source>The screen could not be captured, please check the log file</source>
        <translation>The screen could not be captured, please check the log file</translation>
    </message>
    <message>
        <source>Save the anchor image</source>
        <translation>Save the anchor image</translation>
    </message>
    <message>
        <source>PNG images (*.png)</source>
        <translation>PNG images (*.png)</translation>
    </message>
    <message>
        <source>Anchor image saved: %1</source>
        <translation>Anchor image saved: %1</translation>
    </message>
    <message>
        <source>The anchor image could not be saved, please check the log file</source>
        <translation>The anchor image could not be saved, please check the log file</translation>
    </message>
    <message>
        <source>About Reprisa</source>
        <translation>About Reprisa</translation>
    </message>
    <message>
        <source>Reprisa %1
Records keyboard and mouse input into scripts and plays them back.</source>
        <translation>Reprisa %1
Records keyboard and mouse input into scripts and plays them back.</translation>
    </message>
    <message>
        <source>Delete script</source>
        <translation>Delete script</translation>
    </message>
    <message>
        <source>Delete the script %1? This cannot be undone.</source>
        <translation>Delete the script %1? This cannot be undone.</translation>
    </message>
    <message>
        <source>step %1 of %2, pass %3 of %4, %5 s of %6 s</source>
        <translation>step %1 of %2, pass %3 of %4, %5 s of %6 s</translation>
    </message>
    <message>
        <source>Close and minimise to the tray</source>
        <translation>Close and minimise to the tray</translation>
    </message>
    <message>
        <source>Show window</source>
        <translation>Show window</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Resume</translation>
    </message>
    <message>
        <source>%1 hotkey</source>
        <translation>%1 hotkey</translation>
    </message>
    <message>
        <source>Manage the script file</source>
        <translation>Manage the script file</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>Log</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Cannot open the scripts folder</source>
        <translation>Cannot open the scripts folder</translation>
    </message>
    <message>
        <source>No program to open folders was found. The scripts are in %1</source>
        <translation>No program to open folders was found. The scripts are in %1</translation>
    </message>
    <message>
        <source>Reprisa - %1
%2</source>
        <translation>Reprisa - %1
%2</translation>
    </message>
    <message>
        <source>no script</source>
        <translation>no script</translation>
    </message>
    <message>
        <source>%1 (speed %2x)</source>
        <translation>%1 (speed %2x)</translation>
    </message>
    <message>
        <source>An error occurred during runtime</source>
        <translation>An error occurred during runtime</translation>
    </message>
    <message>
        <source>An error occurred while parsing script</source>
        <translation>An error occurred while parsing script</translation>
    </message>
    <message>
        <source>script run failed, please check your log file</source>
        <translation>script run failed, please check your log file</translation>
    </message>
    <message>
        <source>An error occurred while calling %1, please check log file</source>
        <translation>An error occurred while calling %1, please check log file</translation>
    </message>
    <message>
        <source>Recording is not possible: %1</source>
        <translation>Recording is not possible: %1</translation>
    </message>
    <message>
        <source>Cannot delete '%1': %2</source>
        <translation>Cannot delete '%1': %2</translation>
    </message>
    <message>
        <source>No script to manage</source>
        <translation>No script to manage</translation>
    </message>
    <message>
        <source>There is no script in %1 yet: record one, or put a .json5 or .txt file there.</source>
        <translation>There is no script in %1 yet: record one, or put a .json5 or .txt file there.</translation>
    </message>
    <message>
        <source>Recording not started: the status line still reports a run or a recording.</source>
        <translation>Recording not started: the status line still reports a run or a recording.</translation>
    </message>
</context>
<context>
    <name>Dialog</name>
    <message>
        <source>Dialog</source>
        <translation>Dialog</translation>
    </message>
    <message>
        <source>File Manage</source>
        <translation>File Manager</translation>
    </message>
    <message>
        <source>file name</source>
        <translation>File name</translation>
    </message>
    <message>
        <source>choice</source>
        <translation>Choose</translation>
    </message>
    <message>
        <source>edit</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>rename</source>
        <translation>Rename</translation>
    </message>
    <message>
        <source>PINFN</source>
        <translation>Please enter the new file name</translation>
    </message>
    <message>
        <source>FNF</source>
        <translation>File not found, or no program to open it</translation>
    </message>
    <message>
        <source>FNCBEOS</source>
        <translation>The file name cannot be empty or only blanks</translation>
    </message>
    <message>
        <source>Success</source>
        <translation>Renamed successfully</translation>
    </message>
    <message>
        <source>A file with this name already exists; nothing was renamed.</source>
        <translation>A file with this name already exists; nothing was renamed.</translation>
    </message>
    <message>
        <source>A name cannot contain a path separator.</source>
        <translation>A name cannot contain a path separator.</translation>
    </message>
    <message>
        <source>A name cannot be . or ..</source>
        <translation>A name cannot be . or ..</translation>
    </message>
    <message>
        <source>Choose a script</source>
        <translation>Choose a script</translation>
    </message>
    <message>
        <source>Scripts</source>
        <translation>Scripts</translation>
    </message>
    <message>
        <source>Cannot choose the script</source>
        <translation>Cannot choose the script</translation>
    </message>
    <message>
        <source>Only the scripts in %1 can be chosen.</source>
        <translation>Only the scripts in %1 can be chosen.</translation>
    </message>
    <message>
        <source>Cannot edit the script</source>
        <translation>Cannot edit the script</translation>
    </message>
    <message>
        <source>File not found: %1</source>
        <translation>File not found: %1</translation>
    </message>
    <message>
        <source>No program to open the file was found (%1 did not start).</source>
        <translation>No program to open the file was found (%1 did not start).</translation>
    </message>
    <message>
        <source>Cannot rename the script</source>
        <translation>Cannot rename the script</translation>
    </message>
    <message>
        <source>Script renamed</source>
        <translation>Script renamed</translation>
    </message>
</context>
</TS>
