see you on the boards!
15   menuHiFg   highlighted menu item: foreground
1    menuHiBg   highlighted menu item: background
7    menuFg     other menu items: foreground
0    menuBg     other menu items: background
7    rowFg      list rows: foreground
0    rowBg      list rows: background
14   rowHiFg    the browse bar: foreground
1    rowHiBg    the browse bar: background
14   titleFg    title line: foreground
0    titleBg    title line: background
14   titleX     title line: column
2    titleY     title line: row
[ Quit ]
[ Add your board ]
[ Browse the list ]
8    quitX      quit item: column
21   quitY      quit item: row
28   browseX    browse item: column
21   browseY    browse item: row
54   addX       add item: column
21   addY       add item: row
Board details - press any key
26   viewHeaderX   detail heading: column
2    viewHeaderY   detail heading: row
14   viewHeaderFg  detail heading: foreground
0    viewHeaderBg  detail heading: background
Add your board to the list
28   addHeaderX    add heading: column
2    addHeaderY    add heading: row
14   addHeaderFg   add heading: foreground
0    addHeaderBg   add heading: background
3    listX      list: column of the names (sysops +21, numbers +42, hours +61)
5    listY      list: row of the first entry
15   fieldFg    field values: foreground
1    fieldBg    field values: background
22   nameX
5    nameY
22   numberX
6    numberY
22   sysopX
7    sysopY
22   hoursX
8    hoursY
22   sizeX
9    sizeY
22   info3X
10   info3Y
22   info4X
11   info4Y
22   info1X
12   info1Y
22   info2X
13   info2Y
Give up this board? (y/N)
4    abortX     give-up question: column
16   abortY     give-up question: row
12   abortFg    give-up question: foreground
0    abortBg    give-up question: background
7    bulletinFg  bulletin list: foreground
0    bulletinBg  bulletin list: background
3    bulletinX   bulletin list: column of the names
5    bulletinY   bulletin list: row of the first entry
Press any key to go on
14   bulletinFooterFg
0    bulletinFooterBg
