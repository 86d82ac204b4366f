<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>Lorvanel</name>
    <message numerus="yes">
        <source>%n tracks</source>
        <translation>
            <numerusform>%n track</numerusform>
            <numerusform>%n tracks</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n tracks · %1</source>
        <translation>
            <numerusform>%n track · %1</numerusform>
            <numerusform>%n tracks · %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The deletion of %n songs was interrupted (the iPod was disconnected or Lorvanel stopped) and has been completed.</source>
        <translation>
            <numerusform>The deletion of %n song was interrupted (the iPod was disconnected or Lorvanel stopped) and has been completed.</numerusform>
            <numerusform>The deletion of %n songs was interrupted (the iPod was disconnected or Lorvanel stopped) and has been completed.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The import of %n songs was interrupted (the iPod was disconnected or Lorvanel stopped) and has been completed.</source>
        <translation>
            <numerusform>The import of %n song was interrupted (the iPod was disconnected or Lorvanel stopped) and has been completed.</numerusform>
            <numerusform>The import of %n songs was interrupted (the iPod was disconnected or Lorvanel stopped) and has been completed.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The deletion of %n songs was interrupted (the iPod was disconnected or Lorvanel stopped) and has been undone. Delete them again.</source>
        <translation>
            <numerusform>The deletion of %n song was interrupted (the iPod was disconnected or Lorvanel stopped) and has been undone. Delete it again.</numerusform>
            <numerusform>The deletion of %n songs was interrupted (the iPod was disconnected or Lorvanel stopped) and has been undone. Delete them again.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The import of %n songs was interrupted (the iPod was disconnected or Lorvanel stopped) and has been undone. Import them again.</source>
        <translation>
            <numerusform>The import of %n song was interrupted (the iPod was disconnected or Lorvanel stopped) and has been undone. Import it again.</numerusform>
            <numerusform>The import of %n songs was interrupted (the iPod was disconnected or Lorvanel stopped) and has been undone. Import them again.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n covers on the iPod had lost a size and have been made again from another size.</source>
        <translation>
            <numerusform>%n cover on the iPod had lost a size and has been made again from another size.</numerusform>
            <numerusform>%n covers on the iPod had lost a size and have been made again from another size.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n covers on the iPod had lost every size and have been removed from their songs.</source>
        <translation>
            <numerusform>%n cover on the iPod had lost every size and has been removed from its songs.</numerusform>
            <numerusform>%n covers on the iPod had lost every size and have been removed from their songs.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n covers on the iPod have lost a size, and making them again needs about %1 more free space on the iPod. Make room on it (delete some songs, or other files you keep on it), then eject the iPod and connect it again.</source>
        <translation>
            <numerusform>%n cover on the iPod has lost a size, and making it again needs about %1 more free space on the iPod. Make room on it (delete some songs, or other files you keep on it), then eject the iPod and connect it again.</numerusform>
            <numerusform>%n covers on the iPod have lost a size, and making them again needs about %1 more free space on the iPod. Make room on it (delete some songs, or other files you keep on it), then eject the iPod and connect it again.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Making %n covers on the iPod again was interrupted (the iPod was disconnected or Lorvanel stopped) and has been completed.</source>
        <translation>
            <numerusform>Making %n cover on the iPod again was interrupted (the iPod was disconnected or Lorvanel stopped) and has been completed.</numerusform>
            <numerusform>Making %n covers on the iPod again was interrupted (the iPod was disconnected or Lorvanel stopped) and has been completed.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Making %n covers on the iPod again was interrupted (the iPod was disconnected or Lorvanel stopped) and has been undone. Lorvanel makes them again by itself.</source>
        <translation>
            <numerusform>Making %n cover on the iPod again was interrupted (the iPod was disconnected or Lorvanel stopped) and has been undone. Lorvanel makes it again by itself.</numerusform>
            <numerusform>Making %n covers on the iPod again was interrupted (the iPod was disconnected or Lorvanel stopped) and has been undone. Lorvanel makes them again by itself.</numerusform>
        </translation>
    </message>
</context>
</TS>
