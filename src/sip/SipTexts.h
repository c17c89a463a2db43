#pragma once
#include <string>
#include <string_view>
#include <sys/types.h>

// What crosses the program's edge on the SIP side, byte for byte: the command
// words the console client is given, the fragments of its output that are
// acted on, and the desk's fixed log texts. The code uses these names; the
// texts are data and stay as they are when the code changes (log readers and
// the client depend on them, misspellings included).

// Commands to the client (one line each, ended by CR LF when written).
namespace sipcmd {
inline constexpr std::string_view Quit = "quit";
inline constexpr std::string_view Answer = "answer";
inline constexpr std::string_view Terminate = "terminate";
inline constexpr std::string_view Call = "call";
inline constexpr std::string_view Register = "register";
inline constexpr std::string_view Unregister = "unregister";
inline constexpr std::string_view StatusRegister = "status register";
// A direct call to a door phone's address: "call " + this + address.
inline constexpr std::string_view DirectCallUri = "sip:YOXPanel@";
} // namespace sipcmd

// Fragments of the client's output that the controller acts on.
namespace sipfrag {
inline constexpr std::string_view Ready = "Ready";
inline constexpr std::string_view PortTaken = "Could not start UDP transport on port 5060";
inline constexpr std::string_view CallTerminated = "Call terminated";
inline constexpr std::string_view Incoming = "Receiving new incoming call from";
inline constexpr std::string_view Establishing = "Establishing call id to";
inline constexpr std::string_view AssignedId = "assigned id";
inline constexpr std::string_view RegistrationOn = "Registration on";
inline constexpr std::string_view Successful = "successful";
inline constexpr std::string_view Unregistered = "unregistered";
// Debian's linphonec
inline constexpr std::string_view Prompt = "linphonec> ";
inline constexpr std::string_view PasswordFor = "Password for ";
inline constexpr std::string_view BindFailed = "bind() failed for ";
inline constexpr std::string_view BindFailedPort = "port 5060:";
inline constexpr std::string_view AddressInUse = "Address already in use";
inline constexpr std::string_view StatusRegistered = "registered, identity=";
inline constexpr std::string_view StatusNotRegistered = "registered=";
inline constexpr std::string_view CallLine = "Call "; // "Call 3 with ..." / "Call 3 to ..."
inline constexpr std::string_view CallWith = " with ";
inline constexpr std::string_view CallTo = " to ";
inline constexpr std::string_view CallEnded = " ended (";
inline constexpr std::string_view CallError = " error.";
inline constexpr std::string_view NoDatabase = "Unable to open linphone database";
} // namespace sipfrag

// The desk's fixed log texts.
namespace siplog {
inline constexpr std::string_view Controller = "LINPHONE: "; // before each controller line
inline constexpr std::string_view Thread = "LINPHONE_THREAD: ";
inline constexpr std::string_view Sent = ">>>"; // before each command written
inline constexpr std::string_view LeftoverFound = "linphonec.exe found. try to kill it. ";
inline constexpr std::string_view LeftoverGone = "linphonec.exe succesfuly killed.";
inline constexpr std::string_view StartThread = "Start linphone thread. ";
inline constexpr std::string_view StartThreadFailed = "error 69245: TForm1.StartLinphoneThread ";
inline constexpr std::string_view CallButtonFailed = "error 2714: .CallButtonClick ";
inline constexpr std::string_view RegistrationGivenAgain = "the registration is given to the client again";
inline constexpr std::string_view PasswordAnswered =
    "the client asks for a password: answered with an empty line";
inline constexpr std::string_view Starting = "starting linphonec ";
inline constexpr std::string_view PipeFailed =
    "error 43235:  cannot create TPIPE, method TForm1.LinphoneInitializationTimerTimer ";
inline constexpr std::string_view RunFailed =
    "error 344: run  linphonec.exe,  method TForm1.LinphoneInitializationTimerTimer";
inline constexpr std::string_view ProcessEnded = "MESSAGE: linhonec.exe process ends. ";
inline constexpr std::string_view ThreadFailed = "error 44332 method LinphoneInitialization.";
inline constexpr std::string_view OutputFailed = "error 3751122: TForm1.ResponseTimerTimer.";
inline constexpr std::string_view PreparationFailed =
    "error: the start of the SIP client could not be prepared";
inline constexpr std::string_view PortLookupFailed =
    "LINPHONE: error: the holder of UDP port 5060 could not be looked up";

inline std::string killed(std::string_view program, pid_t pid) {
    return "killed " + std::string(program) + ", pid " + std::to_string(pid);
}
inline std::string notStartedPortHeld(int port, std::string_view owner, pid_t pid) {
    return "the SIP client is not started: UDP port " + std::to_string(port) + " is held by " +
           std::string(owner) + (pid ? ", pid " + std::to_string(pid) : std::string());
}
// wait: seconds as the user reads them ("0.4", "30").
inline std::string callsUnavailable(std::string_view reason, std::string_view wait) {
    return "calls are unavailable: " + std::string(reason) + "; the SIP client is started again in " +
           std::string(wait) + " s";
}
inline std::string callButtonUnavailable(std::string_view reason) {
    return "call button: calls are unavailable: " + std::string(reason);
}
// The client's report of a taken port (the controller puts "LINPHONE: " before it).
inline std::string portTaken() {
    return "Error 99: \"" + std::string(sipfrag::PortTaken) + "\" ";
}
// The port check's report, written straight to the log file.
inline std::string portBlocked(std::string_view program) {
    return "LINPHONE: Error 99: \"" + std::string(sipfrag::PortTaken) +
           "\", Blocking program is: " + std::string(program);
}
// A registration's outcome, for the log and the window ("sip:" when the place is not known).
inline std::string registration(std::string_view where, bool ok) {
    return std::string(sipfrag::RegistrationOn) + " " + std::string(where.empty() ? "sip:" : where) +
           (ok ? " successful." : " failed.");
}
} // namespace siplog

// Why calls are unavailable: logged, and shown by the call button.
namespace sipreason {
inline std::string portHeld(int port, std::string_view owner) {
    return "UDP port " + std::to_string(port) + " is held by " + std::string(owner);
}
// The program is hidden from this user (another user's): its user is known.
inline std::string portHeldByUser(int port, std::string_view user) {
    return "UDP port " + std::to_string(port) + " is held by a program of user " + std::string(user);
}
inline std::string portTaken(int port) {
    return "UDP port " + std::to_string(port) + " is taken by another program";
}
inline std::string folderUnusable(std::string_view why) {
    return "the SIP client cannot use its folder: " + std::string(why);
}
inline constexpr std::string_view ThreadCannotStart = "the SIP client thread cannot be started";
// exitCode: 128 + the signal for a client ended by a signal.
inline std::string clientEnded(unsigned exitCode) {
    return "the SIP client ended (" +
           (exitCode > 128 ? "signal " + std::to_string(exitCode - 128)
                           : "exit code " + std::to_string(exitCode)) +
           ")";
}
inline std::string clientNotFound(std::string_view program) {
    return "the SIP client " + std::string(program) + " was not found (not installed, or not on PATH)";
}
inline std::string clientCannotStart(std::string_view program, std::string_view why) {
    return "the SIP client " + std::string(program) + " cannot start: " + std::string(why);
}
inline std::string noDatabase(std::string_view home) {
    return "the SIP client cannot open its database in " + std::string(home);
}
// The call button's message to the user.
inline std::string userMessage(std::string_view reason) {
    return "Calls are unavailable: " + std::string(reason) +
           ".\nThe SIP client is started again automatically.";
}
} // namespace sipreason
