#include "native/plugins/apple_sign_in_plugin.h"

#import <AppKit/AppKit.h>
#import <AuthenticationServices/AuthenticationServices.h>

// Built with ARC (see CMakeLists.txt).

namespace {

QString errorCodeName(NSInteger code)
{
    switch (code) {
    case ASAuthorizationErrorCanceled: return QStringLiteral("canceled");
    case ASAuthorizationErrorFailed: return QStringLiteral("failed");
    case ASAuthorizationErrorInvalidResponse: return QStringLiteral("invalidResponse");
    case ASAuthorizationErrorNotHandled: return QStringLiteral("notHandled");
    case 1005: return QStringLiteral("notInteractive"); // ASAuthorizationErrorNotInteractive, macOS 13 SDK
    default: return QStringLiteral("unknown");
    }
}

void putText(QVariantMap &map, const char *key, NSString *text)
{
    if (text)
        map.insert(QString::fromLatin1(key), QString::fromNSString(text));
}

void putUtf8(QVariantMap &map, const char *key, NSData *data)
{
    if (data)
        map.insert(QString::fromLatin1(key),
                   QString::fromUtf8(static_cast<const char *>(data.bytes), static_cast<qsizetype>(data.length)));
}

} // namespace

API_AVAILABLE(macos(10.15))
@interface KivAppleSignInRequest : NSObject <ASAuthorizationControllerDelegate,
                                             ASAuthorizationControllerPresentationContextProviding>
- (instancetype)initWithDone:(std::function<void(AppleSignInOutcome)>)done;
- (void)performWithScopes:(NSArray<ASAuthorizationScope> *)scopes nonce:(NSString *)nonce;
@end

@implementation KivAppleSignInRequest {
    std::function<void(AppleSignInOutcome)> _done;
    ASAuthorizationController *_controller;
    // The controller holds its delegate weakly: the request keeps itself until it answers.
    KivAppleSignInRequest *_keepAlive;
}

- (instancetype)initWithDone:(std::function<void(AppleSignInOutcome)>)done
{
    if ((self = [super init]))
        _done = std::move(done);
    return self;
}

- (void)performWithScopes:(NSArray<ASAuthorizationScope> *)scopes nonce:(NSString *)nonce
{
    ASAuthorizationAppleIDRequest *request = [[[ASAuthorizationAppleIDProvider alloc] init] createRequest];
    request.requestedScopes = scopes;
    if (nonce.length > 0)
        request.nonce = nonce;
    _controller = [[ASAuthorizationController alloc] initWithAuthorizationRequests:@[ request ]];
    _controller.delegate = self;
    _controller.presentationContextProvider = self;
    _keepAlive = self;
    [_controller performRequests];
}

- (void)finish:(AppleSignInOutcome)outcome
{
    // This request and its controller stay alive until the answer has gone out.
    __attribute__((objc_precise_lifetime)) KivAppleSignInRequest *request = self;
    __attribute__((objc_precise_lifetime)) ASAuthorizationController *controller = _controller;
    auto done = std::move(_done);
    _done = nullptr;
    _controller = nil;
    _keepAlive = nil;
    if (done)
        done(std::move(outcome));
    (void)request;
    (void)controller;
}

- (void)authorizationController:(ASAuthorizationController *)controller
    didCompleteWithAuthorization:(ASAuthorization *)authorization
{
    if (![authorization.credential isKindOfClass:[ASAuthorizationAppleIDCredential class]]) {
        [self finish:AppleSignInOutcome{{}, QStringLiteral("invalidResponse"),
                                        QStringLiteral("The system answered with a credential that is not an Apple ID")}];
        return;
    }
    ASAuthorizationAppleIDCredential *credential = (ASAuthorizationAppleIDCredential *)authorization.credential;
    QVariantMap fields;
    putUtf8(fields, "identityToken", credential.identityToken);
    putUtf8(fields, "authorizationCode", credential.authorizationCode);
    putText(fields, "email", credential.email);
    putText(fields, "givenName", credential.fullName.givenName);
    putText(fields, "familyName", credential.fullName.familyName);
    [self finish:AppleSignInOutcome{fields, {}, {}}];
}

- (void)authorizationController:(ASAuthorizationController *)controller didCompleteWithError:(NSError *)error
{
    [self finish:AppleSignInOutcome{{}, errorCodeName(error.code), QString::fromNSString(error.localizedDescription)}];
}

- (ASPresentationAnchor)presentationAnchorForAuthorizationController:(ASAuthorizationController *)controller
{
    NSWindow *window = NSApp.keyWindow ?: NSApp.mainWindow;
    return window ?: NSApp.windows.firstObject;
}

@end

void requestAppleIdCredential(const QStringList &scopes, const QString &nonce,
                              std::function<void(AppleSignInOutcome)> done)
{
    if (@available(macOS 10.15, *)) {
        NSMutableArray<ASAuthorizationScope> *requested = [NSMutableArray array];
        for (const QString &scope : scopes) {
            if (scope == QLatin1String("email"))
                [requested addObject:ASAuthorizationScopeEmail];
            else if (scope == QLatin1String("fullName"))
                [requested addObject:ASAuthorizationScopeFullName];
        }
        KivAppleSignInRequest *request = [[KivAppleSignInRequest alloc] initWithDone:std::move(done)];
        [request performWithScopes:requested nonce:nonce.toNSString()];
        return;
    }
    done(AppleSignInOutcome{{}, QStringLiteral("unknown"),
                            QStringLiteral("Sign in with Apple needs macOS 10.15 or later (error 1000)")});
}
