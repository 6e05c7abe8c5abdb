@echo off
rem Drop one or more WAVE files onto this file. Each is converted into a new
rem file beside it, NAME-sonvex.wav; an existing file is never replaced.
rem The window stays open until a key is pressed.
setlocal
set "sonvex=%~dp0sonvex.exe"
if "%~1"=="" echo Drop one or more WAVE files onto this file.
:next
if "%~1"=="" goto end
call :convert "%~1"
shift
goto next

:convert
set "out=%~dpn1-sonvex%~x1"
if exist "%out%" goto exists
"%sonvex%" "%~1" "%out%"
if %ERRORLEVEL% neq 0 goto failed
echo.
echo OK: "%out%"
goto :eof
:exists
echo.
echo SKIPPED, "%out%" exists already.
goto :eof
:failed
rem The output did not exist before this run: only a partial one is removed.
if exist "%out%" del "%out%"
echo.
echo FAILED: "%~1"
goto :eof

:end
echo.
pause
