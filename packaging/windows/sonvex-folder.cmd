@echo off
rem Converts every .wav file under a folder (any case, subfolders included)
rem into the same place under another folder:
rem
rem   sonvex-folder FROM TO
rem
rem A file whose output exists already is skipped; the output of a failed
rem conversion is removed. Both are listed in TO.log beside TO. To convert
rem back, run it again with the converted folder as FROM and a third folder
rem as TO; never write over the originals.
setlocal
if "%~2"=="" (
  echo usage: sonvex-folder FROM TO
  exit /b 1
)
set "sonvex=%~dp0sonvex.exe"
set "from=%~f1"
set "to=%~f2"
set "log=%~f2.log"
for /r "%from%" %%F in (*.wav) do call :one "%%~fF"
exit /b 0

:one
set "in=%~1"
call set "rel=%%in:%from%\=%%"
set "out=%to%\%rel%"
if exist "%out%" goto exists
for %%D in ("%out%") do if not exist "%%~dpD" mkdir "%%~dpD"
"%sonvex%" "%in%" "%out%" >nul 2>&1
if %ERRORLEVEL% neq 0 goto failed
goto :eof
:exists
>>"%log%" echo exists, skipped: %rel%
goto :eof
:failed
rem The output did not exist before this run: only a partial one is removed.
if exist "%out%" del "%out%"
>>"%log%" echo failed: %rel%
goto :eof
