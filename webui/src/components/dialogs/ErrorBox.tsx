// The dialogs' error box; nothing is shown while there is no error.
export function ErrorBox({ text }: { text: string }) {
  if (!text) return null;
  return (
    <div className="dialog-error" role="alert">
      {text}
    </div>
  );
}
