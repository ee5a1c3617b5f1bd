tell application "System Events"
set removedIndexes to {}
set currentItems to every login item
repeat with currentItem in currentItems
set matchesTarget to false
try
if (path of currentItem as text) is "/Applications/Harbor Mail.app" then set matchesTarget to true
end try
if matchesTarget then
try
delete currentItem
copy "0" to end of removedIndexes
exit repeat
end try
end if
end repeat
set currentItems to every login item
repeat with currentItem in currentItems
set matchesTarget to false
try
if (path of currentItem as text) is "/Users/me/Apps/Nome \"strano\"\\ .app" then set matchesTarget to true
end try
if matchesTarget then
try
delete currentItem
copy "1" to end of removedIndexes
exit repeat
end try
end if
end repeat
set AppleScript's text item delimiters to "|"
return removedIndexes as text
end tell