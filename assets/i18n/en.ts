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
</context>
</TS>
