see you on the boards!
15   menuHiFg      highlighted menu item: foreground (white)
1    menuHiBg      highlighted menu item: background (blue)
7    menuFg        other menu items: foreground (light grey)
0    menuBg        other menu items: background (black)
7    rowFg         list rows: foreground (light grey)
0    rowBg         list rows: background (black)
15   rowHiFg       the browse bar: foreground (white)
1    rowHiBg       the browse bar: background (blue)
14   titleFg       title line: foreground (yellow)
0    titleBg       title line: background (black)
14   titleX        title line: column (the gap in the frame's top edge)
4    titleY        title line: row
 Quit 
 Add your board 
 Browse the list 
12   quitX         quit item: column
22   quitY         quit item: row
32   browseX       browse item: column
22   browseY       browse item: row
57   addX          add item: column
22   addY          add item: row
Board details - press any key
26   viewHeaderX   board details heading: column
4    viewHeaderY   board details heading: row
14   viewHeaderFg  board details heading: foreground (yellow)
0    viewHeaderBg  board details heading: background (black)
Add your board to the list
27   addHeaderX    add form heading: column
4    addHeaderY    add form heading: row
14   addHeaderFg   add form heading: foreground (yellow)
0    addHeaderBg   add form heading: background (black)
4    listX         list: column of the names (sysops +21, numbers +42, hours +61)
6    listY         list: row of the first board
15   fieldFg       field values: foreground (white)
1    fieldBg       field values: background (blue)
22   nameX         board name: column
6    nameY         board name: row
22   numberX       phone number: column
7    numberY       phone number: row
22   sysopX        sysop: column
8    sysopY        sysop: row
22   hoursX        hours: column
9    hoursY        hours: row
22   sizeX         size: column
10   sizeY         size: row
22   info3X        software: column
12   info3Y        software: row
22   info4X        networks: column
13   info4Y        networks: row
22   info1X        speeds: column
14   info1Y        speeds: row
22   info2X        notes: column
15   info2Y        notes: row
Give up this board? (y/N)
28   abortX        give-up question: column
22   abortY        give-up question: row
12   abortFg       give-up question: foreground (light red)
0    abortBg       give-up question: background (black)
7    bulletinFg    bulletin list: foreground (light grey)
0    bulletinBg    bulletin list: background (black)
4    bulletinX     bulletin list: column of the names (sysops +21, numbers +42, hours +61)
6    bulletinY     bulletin list: row of the first board
Press any key to go on
14   bulletinFooterFg  bulletin footer: foreground (yellow)
0    bulletinFooterBg  bulletin footer: background (black)
