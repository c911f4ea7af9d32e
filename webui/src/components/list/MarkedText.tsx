import { splitMatches } from '../../lib/marks';

/** Text with every literal, case-insensitive occurrence of the search text marked. */
export function MarkedText({ text, query }: { text: string; query: string }) {
  if (!query) return <>{text}</>;
  return (
    <>
      {splitMatches(text, query).map((part, i) =>
        part.match ? (
          <mark key={i} className="match">
            {part.text}
          </mark>
        ) : (
          part.text
        ),
      )}
    </>
  );
}
